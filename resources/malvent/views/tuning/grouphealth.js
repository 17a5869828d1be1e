// Which loudspeakers of a venue group (the venue, a system group, a position or a user group) are
// offline or in fault, from the same pushes the meters and loudspeakers views read: the discovery
// records of the loudspeakers the group's speakers are paired with, and their models' fault
// values, followed for every paired loudspeaker of the venue.
//
//   startGroupHealth();                   // once
//   groupHealth(group)                    // {speakers, paired, problems: [{guid, name, words}]}
//   healthWords(health)                   // the line a card shows of it
//   showHealthIn(element, health)         // that line in the element, marked by its state
//   onGroupHealth(callback)               // called (at most once a frame) when it may differ

import { store } from '../../core/store.js';
import { setText } from '../../core/dom.js';
import { startVenue, pairedWith } from '../../sources/venue.js';
import { startDiscovery, stateName } from '../../sources/discovery.js';
import { watch, paramKey } from '../../sources/parameters.js';
import { capabilityLibrary, startVenueGroups, onVenueGroups } from './venuegroups.js';
import { listsFor, FAULT_PATHS, shortName, isFault } from '../meters/modellists.js';

const NAMES_SHOWN = 4; // a card names this many loudspeakers in trouble, then counts the rest
const FORMAT = 'number';

const followed = new Map(); // loudspeaker guid -> {paths, stops}
const faultKeys = new Set(); // the params keys of the faults followed
const listeners = new Set();
let started = false;
let scheduled = false;

// The speakers of the group, by the venue's own lists.
function speakersOf(group) {
    const speakers = Array.from(store.all('venueSpeakers').values());
    switch (group.kind) {
    case 'venue':
        return speakers;
    case 'systemgroup':
        return speakers.filter(speaker => speaker.group === group.id);
    case 'position':
        return speakers.filter(speaker => speaker.position === group.id);
    case 'usergroup': {
        const userGroup = store.get('venueUserGroups', group.id);
        const ids = userGroup && Array.isArray(userGroup.speakers) ? userGroup.speakers : [];
        return ids.map(id => store.get('venueSpeakers', id)).filter(Boolean);
    }
    default:
        return [];
    }
}

// The loudspeaker the speaker is paired with ('' when none).
function loudspeakerOf(speaker) {
    const paired = pairedWith(speaker.id);
    if (paired)
        return paired;
    return speaker.ismatched && typeof speaker.matchedguid === 'string' ? speaker.matchedguid : '';
}

function faultsOf(guid) {
    const entry = followed.get(guid);
    if (!entry)
        return [];
    return entry.paths.filter(path => {
        const held = store.get('params', paramKey(guid, path, FORMAT));
        return held && 'value' in held && isFault(held.value);
    }).map(shortName);
}

export function groupHealth(group) {
    const speakers = speakersOf(group);
    const problems = [];
    let paired = 0;
    for (const speaker of speakers) {
        const guid = loudspeakerOf(speaker);
        if (!guid)
            continue;
        ++paired;
        const record = store.get('devices', guid);
        const name = String((record && record.name) || speaker.name || guid);
        if (!record) {
            problems.push({ guid, name, words: 'not found' });
            continue;
        }
        if (!record.connected) {
            problems.push({ guid, name, words: stateName(record).toLowerCase() });
            continue;
        }
        const faults = faultsOf(guid);
        if (faults.length)
            problems.push({ guid, name, words: `fault: ${faults.join(', ')}` });
    }
    return { speakers: speakers.length, paired, problems };
}

export function healthWords(health) {
    if (!health.speakers)
        return '';
    const unpaired = health.speakers - health.paired;
    const without = unpaired ? `; ${unpaired} ${unpaired === 1 ? 'speaker' : 'speakers'} without a loudspeaker` : '';
    if (!health.paired)
        return `No loudspeaker assigned${without}`;
    const of = `${health.paired} ${health.paired === 1 ? 'loudspeaker' : 'loudspeakers'}`;
    if (!health.problems.length)
        return `${of}, all connected${without}`;
    const named = health.problems.slice(0, NAMES_SHOWN).map(problem => `${problem.name} (${problem.words})`);
    const more = health.problems.length - named.length;
    return `${health.problems.length} of ${of} offline or in fault: ${named.join(', ')}` +
        (more > 0 ? ` and ${more} more` : '') + without;
}

// The group's loudspeakers in one line, marked when one of them is offline or in fault.
export function showHealthIn(element, health) {
    setText(element, healthWords(health));
    element.dataset.state = !health.paired ? 'none' : health.problems.length ? 'problem' : 'ok';
}

export function onGroupHealth(callback) {
    listeners.add(callback);
    return () => listeners.delete(callback);
}

function tell() {
    if (scheduled)
        return;
    scheduled = true;
    // The store's watchers of one frame run together: the cards are told once.
    Promise.resolve().then(() => {
        scheduled = false;
        for (const callback of Array.from(listeners))
            callback();
    });
}

// Every paired loudspeaker's faults are followed, those of loudspeakers no longer paired end.
function followPaired() {
    const library = capabilityLibrary();
    const wanted = new Set();
    for (const speaker of store.all('venueSpeakers').values()) {
        const guid = loudspeakerOf(speaker);
        const record = guid ? store.get('devices', guid) : null;
        if (!record || !library)
            continue;
        wanted.add(guid);
        if (followed.has(guid))
            continue;
        const paths = listsFor(record, library).filter(path => FAULT_PATHS.test(path));
        followed.set(guid, { paths, stops: paths.map(path => watch(guid, path, FORMAT)) });
        for (const path of paths)
            faultKeys.add(paramKey(guid, path, FORMAT));
    }
    for (const [guid, entry] of followed) {
        if (wanted.has(guid))
            continue;
        for (const stop of entry.stops)
            stop();
        for (const path of entry.paths)
            faultKeys.delete(paramKey(guid, path, FORMAT));
        followed.delete(guid);
    }
}

export function startGroupHealth() {
    if (started)
        return;
    started = true;
    startVenue();
    startDiscovery();
    startVenueGroups();
    const changed = () => {
        followPaired();
        tell();
    };
    for (const collection of ['devices', 'venueSpeakers', 'venueUserGroups', 'simulated'])
        store.watch(collection, changed);
    onVenueGroups(changed);
    store.watch('params', keys => {
        for (const key of keys)
            if (faultKeys.has(key)) {
                tell();
                return;
            }
    });
}
