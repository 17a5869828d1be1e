// The device capability library, read once through the topic "FILE_MANAGEMENT" (READ_JSON of
// ":/device-definitions/capability-library.json"), into the store:
//   "speakerTypes"   class name -> {className, deviceName, family, catalogTreePath,
//                    catalogSortOrder, defaultSystemGroup, supportedSystemGroups, features,
//                    section}: the loudspeaker models a venue's speakers can be, "section" 0 for
//                    a subwoofer (its amplifier has a trait of kind "subs"), else 1
//   "groupTypes"     system-group class name -> {className, name, type, supportedDevices}: the
//                    three kinds of system group, with their number as the venue stores it
//   "problems"       "Speaker types" -> the words of a read that failed, until one works

import { client } from '../core/client.js';
import { store } from '../core/store.js';
import { report, settled } from './problems.js';

export const SUBS = 0;
export const MAINS = 1;
// The kinds of system group by class name, with the number the venue keeps in "grouptype".
export const GROUP_TYPE_NUMBERS = {
    'orvex.malvent.repeatingarray': 0,
    'orvex.malvent.subwooferarray': 1,
    'orvex.malvent.pointsource': 3
};
// What the library may hold: the page reads no more than this.
const MAX_ENTRIES = 256;
const WHAT = 'Speaker types';

function texts(value) {
    return Array.isArray(value) ? value.slice(0, MAX_ENTRIES).filter(item => typeof item === 'string') : [];
}

function objectOf(value) {
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

// The library's sections as the page uses them; anything of another shape is left out.
export function readLibrary(root) {
    const library = objectOf(root);
    const traits = objectOf(library.ampTraits);
    const amps = objectOf(library.amps);
    const speakers = Object.entries(objectOf(library.speakers)).slice(0, MAX_ENTRIES);
    const types = speakers.filter(([, entry]) => typeof objectOf(entry).deviceName === 'string' && entry.deviceName)
        .map(([className, entry]) => {
            const amp = objectOf(amps[typeof entry.ampClassName === 'string' ? entry.ampClassName : className]);
            const subs = texts(amp.ampTraits).some(name => objectOf(traits[name]).ampType === 'subs');
            return [className, {
                className,
                deviceName: entry.deviceName,
                family: typeof entry.family === 'string' ? entry.family : '',
                catalogTreePath: texts(entry.catalogTreePath),
                catalogSortOrder: Number.isFinite(entry.catalogSortOrder) ? entry.catalogSortOrder : 0,
                defaultSystemGroup: typeof entry.defaultSystemGroup === 'string' ? entry.defaultSystemGroup : '',
                supportedSystemGroups: texts(entry.supportedSystemGroups),
                features: Object.keys(objectOf(entry.features)).slice(0, MAX_ENTRIES),
                section: subs ? SUBS : MAINS
            }];
        });
    const groups = Object.entries(objectOf(library.systemgroups)).slice(0, MAX_ENTRIES)
        .filter(([className]) => className in GROUP_TYPE_NUMBERS)
        .map(([className, entry]) => [className, {
            className,
            name: typeof objectOf(entry).name === 'string' ? entry.name : className,
            type: GROUP_TYPE_NUMBERS[className],
            supportedDevices: texts(objectOf(entry).supportedDevices)
        }]);
    return { types, groups };
}

let reading = null;

// The library's reply as the program gave it, read once for every view that needs it; a failed
// read is tried again by the next caller.
export function readCapabilityLibrary() {
    if (!reading)
        reading = client.request('FILE_MANAGEMENT', { command: 'READ_JSON', filePath: ':/device-definitions',
            fileName: 'capability-library.json' }).catch(error => {
            reading = null;
            throw error;
        });
    return reading;
}

let asked = null;

export function loadCapabilities() {
    if (asked)
        return asked;
    asked = readCapabilityLibrary().then(reply => {
        const { types, groups } = readLibrary(reply.data.fileData);
        store.replace('speakerTypes', types);
        store.replace('groupTypes', groups);
        settled(WHAT)(reply);
        return reply;
    }, error => {
        asked = null; // asked again with the next connection
        report(WHAT)(error);
        return null;
    });
    return asked;
}

let started = false;

export function startCapabilities() {
    if (started)
        return;
    started = true;
    client.standing(() => {
        if (!store.all('speakerTypes').size)
            loadCapabilities();
    });
}

// The speaker types a kind of system group takes, in the library's catalogue order: those the
// group lists and those that list the group.
export function speakerTypesFor(groupClassName) {
    const group = store.get('groupTypes', groupClassName);
    const listed = new Set(group ? group.supportedDevices : []);
    return Array.from(store.all('speakerTypes').values())
        .filter(type => listed.has(type.className) || type.supportedSystemGroups.includes(groupClassName))
        .sort((a, b) => a.catalogSortOrder - b.catalogSortOrder || (a.deviceName < b.deviceName ? -1 : 1));
}

// The speaker type by its device name, as the venue keeps it.
export function speakerTypeByName(deviceName) {
    for (const type of store.all('speakerTypes').values())
        if (type.deviceName === deviceName)
            return type;
    return null;
}

export function groupTypeByNumber(number) {
    for (const group of store.all('groupTypes').values())
        if (group.type === number)
            return group;
    return null;
}
