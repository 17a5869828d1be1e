// The design file from the prediction software through the topic "SGF_IMPORT", into the store:
//   "design"   "summary" -> the last SGF_INFO push's summary (file, groups with their positions
//              and sections, how they stand with the venue), with at
//              "file" -> {configPath, configName} of the design opened from this page
// and the commands: open a design file (the program's dialog), import one group or the whole
// design at a drop point, and refresh an imported group after the design changed.

import { client } from '../core/client.js';
import { store } from '../core/store.js';
import { report, settled } from './problems.js';
import { refreshSimulated } from './simulated.js';

const TOPIC = 'SGF_IMPORT';
// A summary listing more groups than this is shown cut.
export const MAX_GROUPS = 500;

function summaryOf(info) {
    if (!info || typeof info !== 'object')
        return null;
    const groups = Array.isArray(info.groups) ? info.groups.filter(group => group && typeof group === 'object') : [];
    return Object.assign({}, info, { groups: groups.slice(0, MAX_GROUPS), cut: groups.length > MAX_GROUPS,
        at: Date.now() });
}

let started = false;

export function startDesign() {
    if (started)
        return;
    started = true;
    client.onPush(TOPIC, 'SGF_INFO', data => {
        const summary = summaryOf(data.sgfInfo);
        if (summary)
            store.put('design', 'summary', summary);
    });
    client.standing(() => {
        client.request(TOPIC, { command: 'SUBSCRIBE_SGF_CONTENT' })
            .then(settled('Design file news'), report('Design file news'));
    });
}

// The speakers a group's positions hold, counted over their sections.
export function speakerCount(group) {
    let count = 0;
    for (const position of Array.isArray(group.positions) ? group.positions : [])
        for (const section of Array.isArray(position.sections) ? position.sections : [])
            count += Math.max(0, Number(section.count) || 0);
    return count;
}

// Through the program's open dialog: the design then comes as the SGF_INFO push.
export function openDesign() {
    return client.request(TOPIC, { command: 'IMPORT_SGF' }).then(reply => {
        store.put('design', 'file', { configPath: String(reply.data.configPath || ''),
            configName: String(reply.data.configName || '') });
        return reply;
    });
}

function imported(reply) {
    refreshSimulated().catch(() => null); // the new speakers come with simulated devices
    return reply;
}

// One group, its positions placed from the drop point on, one below the other (50 units apart, as
// the whole design is laid out).
export function importGroup(group, { x, y, linked }) {
    const positions = (Array.isArray(group.positions) ? group.positions : []).map((position, index) =>
        ({ x: Math.round(x), y: Math.round(y + index * 50) }));
    return client.request(TOPIC, { command: 'IMPORT_GROUP', action: { group: { id: String(group.id || ''),
        md5hash: String(group.md5hash || ''), hwLinked: !!linked, positions } } }).then(imported);
}

export function importDesign({ x, y }) {
    return client.request(TOPIC, { command: 'IMPORT_VENUE', dropPointX: Math.round(x), dropPointY: Math.round(y) })
        .then(imported);
}

// What the design's settings bring on a refresh that keeps the group's loudspeakers.
export const DSP_CATEGORIES = ['Gain', 'Delay', 'Preset', 'Atmospheric Settings', 'Calibration', 'Group Color',
    'Group/Array Names'];

// How the imported group differs from the design's now: {isCompatible, requiresSymmetryRefactor,
// mismatches: {symmetry, arrayCount, arrayOrientation, speakerCount}} or a refusal.
export function refreshInfo(group) {
    return client.request(TOPIC, { command: 'GET_REFRESH_INFO', groupId: String(group.id || '') })
        .then(reply => reply.data);
}

// "OVERWRITE_GROUP" rebuilds the group as the design has it; "OVERWRITE_DSP" keeps its loudspeakers
// and takes the design's settings.
export function applyRefresh(group, refreshType) {
    return client.request(TOPIC, { command: 'APPLY_REFRESH', groupId: String(group.id || ''), refreshType,
        selectedParameters: refreshType === 'OVERWRITE_DSP' ? DSP_CATEGORIES : [] }).then(imported);
}
