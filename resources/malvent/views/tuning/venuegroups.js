// The venue's groups as the tuning views need them, from the program's own words:
//   - the structure from the venue model's parameters (system groups, their positions, user
//     groups, names and types), each subscribed, so a group made or removed elsewhere shows;
//   - the action-group paths of each group from the capability library the program carries
//     (READ_JSON of ":/device-definitions"), its templates filled with the group's ids.
//
//   startVenueGroups();                 // once; the structure follows the program from then on
//   venueGroups()                       // [{kind, id, name, paths: {gain, delay, mute, delayMeters,
//                                       //   delayFeet}, parent}]
//   onVenueGroups(callback)             // called (at most once a frame) when the list may differ
//   libraryState()                      // {loaded, error}
//   capabilityLibrary()                 // the library itself (read only), or null until read

import { client } from '../../core/client.js';
import { store } from '../../core/store.js';
import { watch, paramKey } from '../../sources/parameters.js';
import { readCapabilityLibrary } from '../../sources/capabilities.js';

export const VENUE_MODEL = '0278f74f-da4c-4cbc-b99f-ec12a6d0cc28';
export const ACTION_GROUPS = '12b9ccf2-4db3-4b95-8af7-7e3f0c78d135';

// The venue model's numbers for the kinds of system group, as the library names them.
const GROUP_TYPES = { 0: 'REPEATING_ARRAY', 1: 'DISTRIBUTED_SUBWOOFER_ARRAY', 3: 'POINT_SOURCE' };
// Far more than a venue holds: a list pushed longer than this is cut, not looped over.
const MAX_ENTRIES = 2000;
const MAX_ID_LENGTH = 200;

const library = { loaded: false, error: '', root: null };
const watching = new Map(); // path -> stop
const listeners = new Set();
let started = false;

function valueOf(path) {
    const held = store.get('params', paramKey(VENUE_MODEL, path, 'string'));
    return held && 'value' in held ? String(held.value) : '';
}

// A map node's value: its entry ids joined by ",".
function idsOf(path) {
    const ids = [];
    for (const id of valueOf(path).split(',')) {
        if (ids.length >= MAX_ENTRIES)
            break;
        const trimmed = id.trim();
        if (trimmed && trimmed.length <= MAX_ID_LENGTH && !trimmed.includes('/'))
            ids.push(trimmed);
    }
    return ids;
}

let wanted = null; // the paths the groups read this time round

function follow(path) {
    if (wanted)
        wanted.add(path);
    if (!watching.has(path))
        watching.set(path, watch(VENUE_MODEL, path, 'string'));
}

// The subscriptions of groups that are gone end.
function dropUnwanted() {
    for (const [path, stop] of watching)
        if (!wanted.has(path)) {
            stop();
            watching.delete(path);
        }
    wanted = null;
}

function object(value) {
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

function templatesOf(section) {
    return object(object(object(library.root)[section]).groupConfig);
}

// The template's path when the group's kind lists it (for its system-group type, where the
// library keeps lists by type), its ids filled in; else null.
function pathOf(config, name, typeName, ids) {
    const entry = object(object(config.actionGroups)[name]);
    if (typeof entry.pathTemplate !== 'string')
        return null;
    const lists = object(config.systemGroupTypes);
    if (typeName && Object.keys(lists).length && !(Array.isArray(lists[typeName]) && lists[typeName].includes(name)))
        return null;
    let path = entry.pathTemplate;
    for (const [key, id] of Object.entries(ids)) {
        if (path.includes(`[${key}]`) && !id)
            return null; // the group's id for it is not known yet
        path = path.split(`[${key}]`).join(id);
    }
    return /\[[A-Z_]+\]/.test(path) ? null : path;
}

function systemGroupConfig(typeName) {
    for (const entry of Object.values(object(object(library.root).systemgroups))) {
        const config = object(object(entry).groupConfig);
        if (Object.prototype.hasOwnProperty.call(object(config.systemGroupTypes), typeName))
            return config;
    }
    return {};
}

// The delay also as a distance, in metres and in feet: the group's action groups of those names.
function paths(config, names, typeName, ids) {
    return {
        gain: pathOf(config, names.gain, typeName, ids),
        delay: pathOf(config, names.delay, typeName, ids),
        mute: pathOf(config, 'Mute', typeName, ids),
        delayMeters: pathOf(config, names.delay.replace(/Ms$/, 'Meters'), typeName, ids),
        delayFeet: pathOf(config, names.delay.replace(/Ms$/, 'Feet'), typeName, ids)
    };
}

export function venueGroups() {
    const groups = [];
    const venue = templatesOf('venue');
    groups.push({ kind: 'venue', id: 'Venue', name: 'Venue',
        paths: paths(venue, { gain: 'VenueGain', delay: 'VenueDelayMs' }, '', {}) });
    if (!library.loaded)
        return groups;
    wanted = new Set();
    follow('venue/systemgroups');
    follow('venue/usergroups');
    const positionConfig = templatesOf('position');
    for (const sg of idsOf('venue/systemgroups')) {
        const base = `venue/systemgroups/${sg}`;
        follow(`${base}/name`);
        follow(`${base}/grouptype`);
        follow(`${base}/positions`);
        const typeName = GROUP_TYPES[parseInt(valueOf(`${base}/grouptype`), 10)] || '';
        const name = valueOf(`${base}/name`) || sg;
        groups.push({ kind: 'systemgroup', id: sg, name, parent: 'Venue',
            paths: typeName ? paths(systemGroupConfig(typeName), { gain: 'SystemGroupGain', delay: 'SystemGroupDelayMs' },
                typeName, { SG_GUID: sg }) : {} });
        for (const position of idsOf(`${base}/positions`)) {
            const at = `${base}/positions/${position}`;
            follow(`${at}/name`);
            follow(`${at}/symmetricpositionguid`);
            groups.push({ kind: 'position', id: position, name: valueOf(`${at}/name`) || position, parent: name,
                paths: typeName ? paths(positionConfig, { gain: 'PositionGain', delay: 'PositionDelayMs' }, typeName,
                    { POS_GUID: position, SYM_SET_GUID: valueOf(`${at}/symmetricpositionguid`) }) : {} });
        }
    }
    const userConfig = templatesOf('userGroup');
    for (const ug of idsOf('venue/usergroups')) {
        follow(`venue/usergroups/${ug}/name`);
        groups.push({ kind: 'usergroup', id: ug, name: valueOf(`venue/usergroups/${ug}/name`) || ug,
            paths: paths(userConfig, { gain: 'UserGroupGain', delay: 'UserGroupDelayMs' }, '', { USER_GROUP_GUID: ug }) });
    }
    dropUnwanted();
    return groups;
}

export function libraryState() {
    return { loaded: library.loaded, error: library.error };
}

// The capability library as the program holds it (read only), or null until it is read.
export function capabilityLibrary() {
    return library.loaded ? library.root : null;
}

export function onVenueGroups(callback) {
    listeners.add(callback);
    return () => listeners.delete(callback);
}

function tell() {
    for (const callback of Array.from(listeners))
        callback();
}

function loadLibrary() {
    if (library.loaded)
        return;
    readCapabilityLibrary().then(reply => {
        library.root = object(reply.data.fileData);
        library.loaded = true;
        library.error = '';
        tell();
    }, error => {
        library.error = error.message;
        tell();
    });
}

export function startVenueGroups() {
    if (started)
        return;
    started = true;
    store.watch('params', changed => {
        for (const key of changed)
            if (key.startsWith(`${VENUE_MODEL}\nvenue/`)) {
                tell();
                return;
            }
    });
    client.standing(loadLibrary);
}
