// What a loudspeaker's model lists in the capability library: its meters and sensors (levels,
// limiters, temperature, faults), as the meters view draws them and the tuning views read its
// faults.

export const MAX_VALUES = 32; // meters and sensors of one model shown; a longer list is cut
export const FAULT_PATHS = /^\/Fault\//;

function object(value) {
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

export function shortName(path) {
    const parts = path.split('/').filter(Boolean);
    const last = parts[parts.length - 1] || path;
    return /^(Result|Status)$/.test(last) && parts.length > 1 ? `${parts[parts.length - 2]} ${last}` : last;
}

// The meters and sensors of the loudspeaker's model, from the library.
export function listsFor(record, library) {
    const amps = object(library.amps);
    let amp = object(amps[record.className]);
    if (!Object.keys(amp).length && record.model) {
        const speaker = Object.values(object(library.speakers)).map(object)
            .find(entry => entry.deviceName === record.model);
        if (speaker)
            amp = object(amps[speaker.ampClassName]);
    }
    const texts = list => (Array.isArray(list) ? list : []).filter(path => typeof path === 'string' && path.startsWith('/'));
    return texts(amp.meterList).concat(texts(amp.sensorList)).slice(0, MAX_VALUES);
}

// Whether a fault value the loudspeaker pushed says it is in fault.
export function isFault(raw) {
    const number = typeof raw === 'number' ? raw : parseFloat(raw);
    return isFinite(number) && number > 0;
}
