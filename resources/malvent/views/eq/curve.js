// The response of a group's EQ bands, from their values, as the standard second-order (biquad)
// filters give it: bell and shelves by gain, frequency and Q; high- and low-pass filters of the
// second order (Butterworth) at their frequency. Disabled bands are left out.
//
//   responseDb(bands, hz)        // the summed response in dB at one frequency
//   curvePoints(bands, count)    // [{hz, db}] over 20 Hz to 20 kHz, spaced evenly in octaves
//   peakOf(points)               // the point furthest from 0 dB

const SAMPLE_RATE = 96000;
const BUTTERWORTH_Q = Math.SQRT1_2;
export const LOWEST_HZ = 20;
export const HIGHEST_HZ = 20000;

function coefficients(band) {
    const f0 = Math.min(Math.max(band.hz, LOWEST_HZ), SAMPLE_RATE / 2.2);
    const w0 = 2 * Math.PI * f0 / SAMPLE_RATE;
    const cos = Math.cos(w0);
    const q = band.q > 0 ? band.q : BUTTERWORTH_Q;
    const alpha = Math.sin(w0) / (2 * q);
    const a = Math.pow(10, (band.db || 0) / 40);
    switch (band.shape) {
    case 'highpass':
        return [(1 + cos) / 2, -(1 + cos), (1 + cos) / 2, 1 + alpha, -2 * cos, 1 - alpha];
    case 'lowpass':
        return [(1 - cos) / 2, 1 - cos, (1 - cos) / 2, 1 + alpha, -2 * cos, 1 - alpha];
    case 'lowshelf': {
        const s = 2 * Math.sqrt(a) * alpha;
        return [a * ((a + 1) - (a - 1) * cos + s), 2 * a * ((a - 1) - (a + 1) * cos), a * ((a + 1) - (a - 1) * cos - s),
            (a + 1) + (a - 1) * cos + s, -2 * ((a - 1) + (a + 1) * cos), (a + 1) + (a - 1) * cos - s];
    }
    case 'highshelf': {
        const s = 2 * Math.sqrt(a) * alpha;
        return [a * ((a + 1) + (a - 1) * cos + s), -2 * a * ((a - 1) + (a + 1) * cos), a * ((a + 1) + (a - 1) * cos - s),
            (a + 1) - (a - 1) * cos + s, 2 * ((a - 1) - (a + 1) * cos), (a + 1) - (a - 1) * cos - s];
    }
    default: // bell
        return [1 + alpha * a, -2 * cos, 1 - alpha * a, 1 + alpha / a, -2 * cos, 1 - alpha / a];
    }
}

// |H(e^jw)| in dB of one biquad.
function biquadDb([b0, b1, b2, a0, a1, a2], hz) {
    const w = 2 * Math.PI * hz / SAMPLE_RATE;
    const c1 = Math.cos(w), s1 = Math.sin(w), c2 = Math.cos(2 * w), s2 = Math.sin(2 * w);
    const nr = b0 + b1 * c1 + b2 * c2, ni = -(b1 * s1 + b2 * s2);
    const dr = a0 + a1 * c1 + a2 * c2, di = -(a1 * s1 + a2 * s2);
    const ratio = (nr * nr + ni * ni) / (dr * dr + di * di);
    return 10 * Math.log10(Math.max(ratio, 1e-12));
}

export function responseDb(bands, hz) {
    let db = 0;
    for (const band of bands)
        if (band.enabled && isFinite(band.hz) && band.hz > 0)
            db += biquadDb(coefficients(band), hz);
    return db;
}

export function curvePoints(bands, count) {
    const points = [];
    const octaves = Math.log2(HIGHEST_HZ / LOWEST_HZ);
    for (let i = 0; i < count; ++i) {
        const hz = LOWEST_HZ * Math.pow(2, octaves * i / (count - 1));
        points.push({ hz, db: responseDb(bands, hz) });
    }
    return points;
}

export function peakOf(points) {
    let peak = { hz: 1000, db: 0 };
    for (const point of points)
        if (Math.abs(point.db) > Math.abs(peak.db) + 1e-9)
            peak = point;
    return peak;
}
