// The page's scale and zoom: the screen's DPI factor (served as /layoutdata.json), the trackpad's
// pinch and two-finger double tap (window events the shell raises), and full screen.

const ZOOM_MIN = 0.5;
const ZOOM_MAX = 3;
let scale = 1;
let zoom = 1;
let pinchBase = 1;

function clampZoom(value) {
    return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, value));
}

function apply() {
    document.documentElement.style.fontSize = `${16 * scale}px`;
    document.body.style.zoom = String(zoom);
    document.body.dataset.zoom = String(zoom);
}

function readLayout() {
    fetch('/layoutdata.json', { cache: 'no-store' })
        .then(response => response.json())
        .then(layout => {
            const factor = Array.isArray(layout) && layout[0] ? Number(layout[0].dpiScaleFactor) : NaN;
            if (isFinite(factor) && factor >= 0.5 && factor <= 4) {
                scale = factor;
                document.documentElement.dataset.scale = String(factor);
                apply();
            }
        })
        .catch(e => console.error('Cannot read the layout data', e));
}

function onPinch(event) {
    const detail = event.detail && typeof event.detail === 'object' ? event.detail : {};
    const factor = Number(detail.scale);
    if (!isFinite(factor) || factor <= 0)
        return;
    // A new gesture (phase 0 or 1) starts from the zoom in force; later phases scale it.
    if (Number(detail.phase) <= 1)
        pinchBase = zoom;
    zoom = clampZoom(pinchBase * factor);
    apply();
}

function onDoubleTap() {
    zoom = zoom === 1 ? 1.5 : 1;
    pinchBase = zoom;
    apply();
}

function toggleFullscreen() {
    if (document.fullscreenElement) {
        document.exitFullscreen().catch(e => console.error('Cannot leave full screen', e));
    } else if (document.documentElement.requestFullscreen) {
        document.documentElement.requestFullscreen().catch(e => console.error('Cannot enter full screen', e));
    }
}

function showFullscreenState() {
    const button = document.getElementById('fullscreen');
    if (button)
        button.setAttribute('aria-pressed', document.fullscreenElement ? 'true' : 'false');
}

export function startLayout() {
    apply();
    readLayout();
    window.addEventListener('trackpadPinch', onPinch);
    window.addEventListener('trackpadTwoFingerDoubleTap', onDoubleTap);
    const button = document.getElementById('fullscreen');
    if (button) {
        button.addEventListener('click', toggleFullscreen);
        document.addEventListener('fullscreenchange', showFullscreenState);
        showFullscreenState();
    }
}
