// The venue's plan: every position drawn at its x/y, in its system group's colour, with a dot per
// speaker (filled when a loudspeaker is assigned). A position is moved by dragging it, or with the
// arrow keys once it has the focus (Shift for single steps); the move is written to the venue, and
// the plan shows the program's value as soon as its push comes back (or the old place, with the
// reason, when the write is refused).
//
//   const plan = new VenuePlan({ select: id => ..., move: (position, x, y) => promise,
//                                isSelected: id => bool, speakerState: id => 'online' | 'assigned' | '' });
//   plan.render(snapshot);   // snapshot: {groups: [{group, positions: [{position, speakers}]}]}

import { store } from '../../core/store.js';
import { h, setText, setAttr } from '../../core/dom.js';
import { errorText } from '../../core/feedback.js';

const SVG = 'http://www.w3.org/2000/svg';
export const POSITION_WIDTH = 120;
export const POSITION_HEIGHT = 56;
const MARGIN = 40;
const MIN_WIDTH = 560;
const MIN_HEIGHT = 360;
const DOT = 7;
const DOTS_PER_ROW = 12;
const KEY_STEP = 10;
const KEY_SETTLE_MS = 250;
const DRAG_THRESHOLD = 3;

function svg(tag, attributes, ...children) {
    const element = document.createElementNS(SVG, tag);
    for (const [name, value] of Object.entries(attributes || {}))
        if (value !== null && value !== undefined)
            element.setAttribute(name, String(value));
    for (const child of children)
        if (child)
            element.appendChild(typeof child === 'string' ? document.createTextNode(child) : child);
    return element;
}

// The group's colour as the venue keeps it (a 24-bit RGB number).
export function colourOf(group) {
    const value = Number(group && group.groupcolor) >>> 0;
    return `#${(value & 0xffffff).toString(16).padStart(6, '0')}`;
}

// Black or white, whichever reads better on the colour.
export function inkOn(colour) {
    const value = parseInt(colour.slice(1), 16);
    const r = (value >> 16) & 255, g = (value >> 8) & 255, b = value & 255;
    return 0.299 * r + 0.587 * g + 0.114 * b > 150 ? '#10161d' : '#ffffff';
}

export class VenuePlan {
    constructor({ select, move, isSelected, speakerState }) {
        this.select = select;
        this.move = move;
        this.isSelected = isSelected;
        this.speakerState = speakerState;
        this.items = new Map(); // position id -> {g, rect, label, detail, dots, position}
        this.pending = new Map(); // position id -> {x, y}: moved here, not yet confirmed
        this.keyTimers = new Map();
        this.layer = svg('g', { class: 'plan-positions' });
        this.svg = svg('svg', { class: 'plan-canvas', role: 'group', 'aria-label': 'Plan',
            preserveAspectRatio: 'xMidYMid meet' }, svg('rect', { class: 'plan-floor', x: -100000, y: -100000,
            width: 200000, height: 200000 }), this.layer);
        this.outcome = h('p', { class: 'outcome plan-outcome', role: 'status' });
        this.empty = h('p', { class: 'hint plan-empty' }, 'No positions yet: make a system group.');
        this.element = h('div', { class: 'plan' }, this.svg, this.empty, this.outcome);
        this.box = null;
        this.dragging = null;
        this.svg.addEventListener('click', event => {
            if (event.target === this.svg || event.target.classList.contains('plan-floor'))
                this.select(null);
        });
    }

    render(snapshot) {
        const seen = new Set();
        let before = null;
        for (const { group, positions } of snapshot.groups) {
            const colour = colourOf(group);
            for (const { position, speakers } of positions) {
                seen.add(position.id);
                let item = this.items.get(position.id);
                if (!item) {
                    item = this.makeItem(position.id);
                    this.items.set(position.id, item);
                }
                item.position = position;
                item.group = group;
                this.updateItem(item, colour, speakers);
                const next = before ? before.g.nextSibling : this.layer.firstChild;
                if (next !== item.g)
                    this.layer.insertBefore(item.g, next);
                before = item;
            }
        }
        for (const [id, item] of this.items)
            if (!seen.has(id)) {
                item.g.remove();
                this.items.delete(id);
                this.pending.delete(id);
            }
        this.empty.hidden = this.items.size > 0;
        if (!this.dragging)
            this.fit();
    }

    // The place shown: where the user put it while its write is under way, else the venue's.
    // The venue's pushes of a write come before its answer: once answered, the venue's value is the
    // one shown.
    placeOf(item) {
        const shown = this.pending.get(item.position.id);
        return shown ? { x: shown.x, y: shown.y } : { x: item.position.xpos || 0, y: item.position.ypos || 0 };
    }

    makeItem(id) {
        const rect = svg('rect', { class: 'plan-box', width: POSITION_WIDTH, height: POSITION_HEIGHT, rx: 6 });
        const label = svg('text', { class: 'plan-label', x: 8, y: 18 });
        const detail = svg('text', { class: 'plan-detail', x: 8, y: 34 });
        const dots = svg('g', { class: 'plan-dots', transform: `translate(8 ${POSITION_HEIGHT - 14})` });
        const g = svg('g', { class: 'plan-position', role: 'button', tabindex: '0', 'aria-roledescription': 'position',
            'data-position': id }, rect, label, detail, dots);
        const item = { g, rect, label, detail, dots, dotCount: 0 };
        g.addEventListener('pointerdown', event => this.startDrag(event, item));
        g.addEventListener('keydown', event => this.key(event, item));
        return item;
    }

    updateItem(item, colour, speakers) {
        const { x, y } = this.placeOf(item);
        setAttr(item.g, 'transform', `translate(${x} ${y})`);
        setAttr(item.rect, 'fill', colour);
        const ink = inkOn(colour);
        setAttr(item.label, 'fill', ink);
        setAttr(item.detail, 'fill', ink);
        const name = item.position.name || 'Position';
        setText(item.label, name.length > 16 ? `${name.slice(0, 15)}\u2026` : name);
        const assigned = speakers.filter(id => this.speakerState(id)).length;
        setText(item.detail, `${speakers.length} ${speakers.length === 1 ? 'speaker' : 'speakers'}`);
        setAttr(item.g, 'aria-label', name);
        setAttr(item.g, 'aria-description', `${item.group.name || 'System group'}; x ${Math.round(x)}, y ` +
            `${Math.round(y)}; ${speakers.length} speakers, ${assigned} assigned`);
        setAttr(item.g, 'aria-pressed', this.isSelected(item.position.id) ? 'true' : 'false');
        item.g.classList.toggle('selected', this.isSelected(item.position.id));
        this.updateDots(item, speakers, ink);
    }

    updateDots(item, speakers, ink) {
        const shown = speakers.slice(0, DOTS_PER_ROW);
        while (item.dots.childNodes.length > shown.length)
            item.dots.lastChild.remove();
        while (item.dots.childNodes.length < shown.length) {
            const index = item.dots.childNodes.length;
            item.dots.appendChild(svg('circle', { r: DOT / 2, cx: index * (DOT + 2) + DOT / 2, cy: DOT / 2 }));
        }
        shown.forEach((id, index) => {
            const dot = item.dots.childNodes[index];
            const state = this.speakerState(id);
            setAttr(dot, 'data-speaker', id);
            setAttr(dot, 'data-drop-speaker', id);
            setAttr(dot, 'data-state', state || 'none');
            setAttr(dot, 'stroke', ink);
            setAttr(dot, 'fill', state === 'online' ? ink : state ? 'transparent' : 'none');
        });
    }

    // The view box around every position, with room to spare.
    fit() {
        let minX = Infinity, minY = Infinity, maxX = -Infinity, maxY = -Infinity;
        for (const item of this.items.values()) {
            const { x, y } = this.placeOf(item);
            minX = Math.min(minX, x);
            minY = Math.min(minY, y);
            maxX = Math.max(maxX, x + POSITION_WIDTH);
            maxY = Math.max(maxY, y + POSITION_HEIGHT);
        }
        if (!this.items.size) {
            minX = 0;
            minY = 0;
            maxX = MIN_WIDTH - 2 * MARGIN;
            maxY = MIN_HEIGHT - 2 * MARGIN;
        }
        let width = maxX - minX + 2 * MARGIN, height = maxY - minY + 2 * MARGIN;
        let left = minX - MARGIN, top = minY - MARGIN;
        if (width < MIN_WIDTH) {
            left -= (MIN_WIDTH - width) / 2;
            width = MIN_WIDTH;
        }
        if (height < MIN_HEIGHT) {
            top -= (MIN_HEIGHT - height) / 2;
            height = MIN_HEIGHT;
        }
        const box = `${Math.round(left)} ${Math.round(top)} ${Math.round(width)} ${Math.round(height)}`;
        if (box !== this.box) {
            this.box = box;
            this.svg.setAttribute('viewBox', box);
        }
    }

    // Where on the plan a pointer is.
    planPoint(event) {
        const matrix = this.svg.getScreenCTM();
        if (!matrix)
            return { x: event.clientX, y: event.clientY };
        const point = new DOMPoint(event.clientX, event.clientY).matrixTransform(matrix.inverse());
        return { x: point.x, y: point.y };
    }

    startDrag(event, item) {
        if (event.button !== 0)
            return;
        event.preventDefault();
        item.g.focus({ preventScroll: true });
        const start = this.planPoint(event);
        const from = this.placeOf(item);
        this.dragging = { item, start, from, moved: false, pointer: event.pointerId };
        item.g.setPointerCapture(event.pointerId);
        const moveTo = moveEvent => {
            const point = this.planPoint(moveEvent);
            const dx = point.x - start.x, dy = point.y - start.y;
            if (!this.dragging.moved && Math.hypot(dx, dy) < DRAG_THRESHOLD)
                return;
            this.dragging.moved = true;
            item.g.classList.add('dragging');
            const x = Math.round(from.x + dx), y = Math.round(from.y + dy);
            this.pending.set(item.position.id, { x, y });
            item.g.setAttribute('transform', `translate(${x} ${y})`);
        };
        const end = endEvent => {
            item.g.removeEventListener('pointermove', moveTo);
            item.g.removeEventListener('pointerup', end);
            item.g.removeEventListener('pointercancel', end);
            item.g.classList.remove('dragging');
            const dragged = this.dragging && this.dragging.moved;
            this.dragging = null;
            if (endEvent.type === 'pointercancel') {
                this.pending.delete(item.position.id);
                this.refresh(item);
                return;
            }
            if (!dragged) {
                this.select(item.position.id);
                return;
            }
            this.send(item);
        };
        item.g.addEventListener('pointermove', moveTo);
        item.g.addEventListener('pointerup', end);
        item.g.addEventListener('pointercancel', end);
    }

    key(event, item) {
        if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            this.select(item.position.id);
            return;
        }
        const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[event.key];
        if (!steps)
            return;
        event.preventDefault();
        const step = event.shiftKey ? 1 : KEY_STEP;
        const from = this.placeOf(item);
        this.pending.set(item.position.id, { x: from.x + steps[0] * step, y: from.y + steps[1] * step });
        this.refresh(item);
        // A run of key presses is one move.
        window.clearTimeout(this.keyTimers.get(item.position.id));
        this.keyTimers.set(item.position.id, window.setTimeout(() => this.send(item), KEY_SETTLE_MS));
    }

    send(item) {
        const id = item.position.id;
        const target = this.pending.get(id);
        if (!target)
            return;
        const name = item.position.name || 'The position';
        this.outcome.dataset.kind = 'busy';
        setText(this.outcome, `Moving ${name}\u2026`);
        this.move(item.position, target.x, target.y).then(() => {
            if (this.pending.get(id) === target)
                this.pending.delete(id);
            this.outcome.dataset.kind = 'ok';
            setText(this.outcome, `${name} moved to x ${target.x}, y ${target.y}`);
            this.refresh(item);
        }, error => {
            if (this.pending.get(id) === target)
                this.pending.delete(id);
            this.outcome.dataset.kind = 'error';
            setText(this.outcome, `${name} was not moved: ${errorText(error)}`);
            this.refresh(item);
        });
    }

    refresh(item) {
        if (!this.items.has(item.position.id))
            return;
        // The store may be ahead of the last render.
        item.position = store.get('venuePositions', item.position.id) || item.position;
        const { x, y } = this.placeOf(item);
        item.g.setAttribute('transform', `translate(${x} ${y})`);
        if (!this.dragging)
            this.fit();
    }

    // Where a new position of the group may go: to the right of its last one, else below all.
    static placeFor(snapshot, groupId, index) {
        const entry = snapshot.groups.find(({ group }) => group.id === groupId);
        const positions = entry ? entry.positions : [];
        if (positions.length) {
            const last = positions[positions.length - 1].position;
            return { x: Math.round((last.xpos || 0) + (POSITION_WIDTH + 20) * (index + 1)), y: Math.round(last.ypos || 0) };
        }
        let bottom = -Infinity;
        for (const { positions: list } of snapshot.groups)
            for (const { position } of list)
                bottom = Math.max(bottom, (position.ypos || 0) + POSITION_HEIGHT);
        return { x: Math.round((POSITION_WIDTH + 20) * index), y: Number.isFinite(bottom) ? Math.round(bottom + 40) : 0 };
    }
}
