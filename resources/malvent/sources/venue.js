// The venue as the program holds it: its system groups, positions, speakers and user groups, read
// from the venue model (addressed on the topic "PARAMETER" like a device, under the venue's id)
// and followed through its pushes, so that what another client or an import changes shows here
// too. Into the store:
//   "venue"            "root" -> {groups, userGroups}: the ids in the venue's own order
//   "venueGroups"      id -> {id, name, grouptype, groupcolor, symmetry, hwlinked, configuration,
//                      deviceids, subdeviceids, index, positions}
//   "venuePositions"   id -> {id, group, name, xpos, ypos, orientation, devicetypela,
//                      devicetypesub, devices}
//   "venueSpeakers"    id -> {id, position, group, ismatched, matchedguid, name}: "name" is the
//                      name of the speaker's device (its protocol name)
//   "venueUserGroups"  id -> {id, name, index, speakers}
//   "problems"         what -> the words of a read that failed, until one works
// A map's value is the list of its entries' ids; each new entry is followed, each gone one
// forgotten. Every read and subscription goes out in one request per batch of paths.
//
// The structure is edited through the topic "VENUE_STRUCTURE": each edit first asks the check the
// program offers for it and goes ahead only when allowed (a refusal rejects with a
// RefusedError saying why). Loudspeakers are assigned to speakers through "VEYRA" (sources/
// simulated.js): a speaker is a program-side device of the venue's, paired with the loudspeaker
// and taken online; the assignment is recorded in the speaker's saved "ismatched" and
// "matchedguid", so that a saved project knows which loudspeaker was which.

import { client, RequestError } from '../core/client.js';
import { store } from '../core/store.js';
import { report, settled } from './problems.js';
import { startSimulated, refreshSimulated, match, unmatch, goOnline, goOffline, whenOnline } from './simulated.js';
import { startDiscovery } from './discovery.js';
import { SUBS, MAINS } from './capabilities.js';

export const VENUE_ID = '0278f74f-da4c-4cbc-b99f-ec12a6d0cc28';
const NAME_PATH = '/configuration/device/name';
const FORMAT = 'string';
// One request carries at most this many parameters (the program takes up to 10,000).
const BATCH = 2000;
// What one map may list before the page stops following its entries.
export const MAX_ENTRIES = 10000;
// Assignments made at once after a project is loaded.
const PAIRING_AT_ONCE = 8;
// A write is answered once the program (or the loudspeaker behind a speaker) confirms it, which it
// may wait for longer than the client's usual time-out: a little past the program's own deadline.
const SET_TIMEOUT_MS = 75000;
// The contribution limits of the totals, as the program's checks apply them.
export const GAIN_RANGE = 'from -100 to +20 dB';

export class RefusedError extends Error {
    constructor(message, reasons) {
        super(message);
        this.name = 'RefusedError';
        this.reasons = reasons || [];
    }
}

// ---- Reading values ------------------------------------------------------------------------------
const asText = value => (value === undefined || value === null ? '' : String(value));
const asNumber = value => {
    const number = parseFloat(asText(value));
    return Number.isFinite(number) ? number : 0;
};
const asInteger = value => Math.trunc(asNumber(value));
const asBool = value => asText(value) === 'true';
const asList = value => {
    const text = asText(value);
    return text === '' ? [] : text.split(',', MAX_ENTRIES);
};

// The kinds of node the page follows: their collection, leaves (name -> reader) and maps (name ->
// the kind of their entries; null: only the ids are kept).
const KINDS = {
    group: {
        collection: 'venueGroups',
        leaves: { name: asText, grouptype: asInteger, groupcolor: asInteger, symmetry: asInteger, hwlinked: asBool,
            configuration: asText, deviceids: asList, subdeviceids: asList, index: asNumber },
        maps: { positions: 'position' }
    },
    position: {
        collection: 'venuePositions',
        leaves: { name: asText, xpos: asNumber, ypos: asNumber, orientation: asInteger, devicetypela: asText,
            devicetypesub: asText },
        maps: { devices: 'speaker' }
    },
    speaker: {
        collection: 'venueSpeakers',
        leaves: { ismatched: asNumber, matchedguid: asText },
        maps: {}
    },
    userGroup: {
        collection: 'venueUserGroups',
        leaves: { name: asText, index: asNumber },
        maps: { speakers: null }
    }
};

// ---- Following parameters -----------------------------------------------------------------------
const key = (guid, path) => `${guid}\n${path}`;
const followed = new Map(); // key -> {guid, path, apply}
let toSubscribe = new Map(); // key -> {guid, path}
let toUnsubscribe = new Map();
let flushing = false;

function follow(guid, path, apply) {
    const k = key(guid, path);
    const known = followed.has(k);
    followed.set(k, { guid, path, apply });
    if (known)
        return;
    toUnsubscribe.delete(k);
    toSubscribe.set(k, { guid, path });
    schedule();
}

function unfollow(guid, path) {
    const k = key(guid, path);
    if (!followed.delete(k))
        return;
    if (!toSubscribe.delete(k))
        toUnsubscribe.set(k, { guid, path });
    schedule();
}

function schedule() {
    if (flushing)
        return;
    flushing = true;
    // Whatever one reply or push makes the page follow goes out together.
    window.setTimeout(flush, 0);
}

function parameterList(entries) {
    return entries.map(({ guid, path }) => ({ idInfo: { deviceGuid: guid, path }, format: FORMAT }));
}

function chunks(entries) {
    const list = [];
    for (let i = 0; i < entries.length; i += BATCH)
        list.push(entries.slice(i, i + BATCH));
    return list;
}

function flush() {
    flushing = false;
    const subscribe = Array.from(toSubscribe.values());
    const unsubscribe = Array.from(toUnsubscribe.values());
    toSubscribe = new Map();
    toUnsubscribe = new Map();
    for (const part of chunks(unsubscribe))
        client.send('PARAMETER', { command: 'UNSUBSCRIBE_PARAMETERS', parameters: parameterList(part) });
    // The venue's own values and the speakers' device names are read apart: a device the program
    // cannot read fails its whole request, and the venue's values must not fail with it.
    const venue = subscribe.filter(entry => entry.guid === VENUE_ID);
    const devices = subscribe.filter(entry => entry.guid !== VENUE_ID);
    for (const part of chunks(venue))
        subscribeAndRead(part, 'The venue');
    for (const part of chunks(devices))
        subscribeAndRead(part, 'The names of the speakers');
}

function subscribeAndRead(entries, what) {
    client.send('PARAMETER', { command: 'SUBSCRIBE_PARAMETERS', parameters: parameterList(entries) });
    client.request('PARAMETER', { command: 'GET_PARAMETERS', parameters: parameterList(entries) }).then(reply => {
        const list = Array.isArray(reply.data.parameters) ? reply.data.parameters : [];
        for (const entry of list)
            take(entry);
        settled(what)(reply);
    }, report(what));
}

function take(data) {
    const id = data && data.idInfo && typeof data.idInfo === 'object' ? data.idInfo : {};
    if (typeof id.deviceGuid !== 'string' || typeof id.path !== 'string')
        return;
    const entry = followed.get(key(id.deviceGuid, id.path));
    if (entry)
        entry.apply(data.value);
}

// ---- The tree of nodes ---------------------------------------------------------------------------
const nodes = new Map(); // venue path -> {kind, id, children: Map(map name -> ids)}
const counters = { speakers: 0 };

function addNode(kind, id, path, parentFields) {
    const spec = KINDS[kind];
    nodes.set(path, { kind, id, children: new Map() });
    store.put(spec.collection, id, Object.assign({ id }, parentFields));
    for (const [leaf, read] of Object.entries(spec.leaves))
        follow(VENUE_ID, `${path}/${leaf}`, value => store.patch(spec.collection, id, { [leaf]: read(value) }));
    for (const [map, childKind] of Object.entries(spec.maps))
        follow(VENUE_ID, `${path}/${map}`, value => entries(path, map, childKind, asList(value)));
    if (kind === 'speaker') {
        ++counters.speakers;
        follow(id, NAME_PATH, value => store.patch('venueSpeakers', id, { name: asText(value) }));
        speakersChanged();
    }
}

function removeNode(path) {
    const node = nodes.get(path);
    if (!node)
        return;
    const spec = KINDS[node.kind];
    for (const [map, ids] of node.children) {
        const childKind = spec.maps[map];
        if (childKind)
            for (const child of ids)
                removeNode(`${path}/${map}/${child}`);
    }
    for (const leaf of Object.keys(spec.leaves))
        unfollow(VENUE_ID, `${path}/${leaf}`);
    for (const map of Object.keys(spec.maps))
        unfollow(VENUE_ID, `${path}/${map}`);
    if (node.kind === 'speaker') {
        --counters.speakers;
        unfollow(node.id, NAME_PATH);
        speakersChanged();
    }
    nodes.delete(path);
    store.remove(spec.collection, node.id);
}

// A map's entries as the program lists them: new ones are followed, gone ones forgotten.
function entries(path, map, childKind, ids) {
    const owner = path === 'venue' ? null : nodes.get(path);
    const before = owner ? owner.children.get(map) || [] : rootChildren.get(map) || [];
    const now = Array.from(new Set(ids.filter(id => id && !id.includes('/'))));
    if (owner)
        owner.children.set(map, now);
    else
        rootChildren.set(map, now);
    if (owner)
        store.patch(KINDS[owner.kind].collection, owner.id, { [map]: now });
    else
        store.patch('venue', 'root', { [map === 'systemgroups' ? 'groups' : 'userGroups']: now });
    if (!childKind)
        return;
    const kept = new Set(now);
    for (const id of before)
        if (!kept.has(id))
            removeNode(`${path}/${map}/${id}`);
    const fields = parentFieldsOf(owner);
    for (const id of now)
        if (!nodes.has(`${path}/${map}/${id}`))
            addNode(childKind, id, `${path}/${map}/${id}`, fields);
}

function parentFieldsOf(owner) {
    if (!owner)
        return {};
    if (owner.kind === 'group')
        return { group: owner.id };
    if (owner.kind === 'position')
        return { position: owner.id, group: (store.get('venuePositions', owner.id) || {}).group };
    return {};
}

const rootChildren = new Map();

// New or gone speakers are program-side devices made or deleted: their list is read again (once
// for a burst).
let relistTimer = 0;
function speakersChanged() {
    if (relistTimer)
        return;
    relistTimer = window.setTimeout(() => {
        relistTimer = 0;
        refreshSimulated().then(settled('The list of simulated devices'), report('The list of simulated devices'));
    }, 250);
}

let started = false;

export function startVenue() {
    if (started)
        return;
    started = true;
    startDiscovery();
    startSimulated();
    store.put('venue', 'root', { groups: [], userGroups: [] });
    store.watch('simulated', () => { partners = null; });
    client.onPush('PARAMETER', 'VALUE_CHANGE', data => {
        if (data.format === FORMAT)
            take(data);
    });
    // From the first connection on; after a reconnection everything is subscribed and read again:
    // the venue may have changed meanwhile, and the maps' values say how.
    client.standing(() => {
        if (!followed.size) {
            follow(VENUE_ID, 'venue/systemgroups', value => entries('venue', 'systemgroups', 'group', asList(value)));
            follow(VENUE_ID, 'venue/usergroups', value => entries('venue', 'usergroups', 'userGroup', asList(value)));
            return;
        }
        for (const [k, entry] of followed)
            toSubscribe.set(k, { guid: entry.guid, path: entry.path });
        schedule();
    });
}

// ---- What the store says of the structure --------------------------------------------------------
export function groupPath(id) {
    return `venue/systemgroups/${id}`;
}

export function positionPath(position) {
    return `${groupPath(position.group)}/positions/${position.id}`;
}

// The speakers of a position by section, in their order: the group's lists of items
// "position_speaker" ("deviceids" for the mains, "subdeviceids" for the subwoofers) hold the
// order; a speaker that neither lists counts as a main one.
export function sectionsOf(position) {
    const group = store.get('venueGroups', position.group) || {};
    const devices = new Set(position.devices || []);
    const prefix = `${position.id}_`;
    const pick = items => (items || []).filter(item => item.startsWith(prefix)).map(item => item.slice(prefix.length))
        .filter(id => devices.has(id));
    const subs = pick(group.subdeviceids);
    const mains = pick(group.deviceids);
    const listed = new Set(subs.concat(mains));
    for (const id of position.devices || [])
        if (!listed.has(id))
            mains.push(id);
    return { [MAINS]: mains, [SUBS]: subs };
}

// A repeating array shows its subwoofers first; the other kinds their mains.
export function sectionOrder(group) {
    return group && group.grouptype === 0 ? [SUBS, MAINS] : [MAINS, SUBS];
}

export function speakerCount() {
    return counters.speakers;
}

// ---- Structure edits -----------------------------------------------------------------------------
// A structure edit makes or deletes every speaker's device at once, which for a large group takes
// the program longer than the client's usual time-out.
const STRUCTURE_TIMEOUT_MS = 60000;

function structure(command, fields) {
    return client.request('VENUE_STRUCTURE', Object.assign({ command }, fields), { timeoutMs: STRUCTURE_TIMEOUT_MS });
}

async function checked(command, fields, refusal) {
    const reply = await structure(command, fields);
    if (reply.data.allowed !== true) {
        const reasons = Array.isArray(reply.data.reasons) ? reply.data.reasons.map(asText) : [];
        throw new RefusedError(reasons.length ? `${refusal}: ${reasons.join('; ')}` : refusal, reasons);
    }
    return reply;
}

export function newId() {
    if (window.crypto && typeof window.crypto.randomUUID === 'function')
        return window.crypto.randomUUID();
    const bytes = window.crypto.getRandomValues(new Uint8Array(16));
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    const hex = Array.from(bytes, byte => byte.toString(16).padStart(2, '0')).join('');
    return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function positionRecord(groupId, { name, x, y, orientation }) {
    return { positionId: newId(), systemGroupGuid: groupId, x, y, name, orientation };
}

// A new system group with its positions, and speakers of one type in every position.
export async function createSystemGroup({ name, groupType, symmetry, hwLinked, color, positions, speakerType, section,
    speakerCount: count }) {
    await checked('CHECK_ALLOWED_TO_CREATE_SYS_GROUP', {},
        `A new system group is refused: the venue's gain would leave its range (${GAIN_RANGE})`);
    const id = newId();
    const groupData = { systemGroupGuid: id, name, groupType, symmetry, hwLinked: !!hwLinked, color,
        positions: positions.map(position => positionRecord(id, position)) };
    if (speakerType && count > 0)
        Object.assign(groupData, { speakerType, section, speakerCount: count });
    const reply = await structure('CREATE_SYS_GROUPS', { groupData });
    return Object.assign(reply, { id });
}

export function deleteSystemGroup(id) {
    return structure('DELETE_SYS_GROUPS', { groupData: { systemGroupGuid: id } });
}

export async function addPosition(groupId, position) {
    const group = store.get('venueGroups', groupId) || {};
    const current = (group.positions || []).length;
    await checked('CHECK_ALLOWED_TO_CHANGE_POSITION_COUNT',
        { positionCounts: [{ systemGroupGuid: groupId, newCount: current + 1 }] },
        `Adding a position is refused: a speaker's gain would leave its range (${GAIN_RANGE})`);
    return structure('ADD_POSITIONS', { positions: [positionRecord(groupId, position)] });
}

export async function removePosition(position) {
    await checked('CHECK_ALLOWED_TO_DELETE_POSITIONS',
        { systemGroupPositions: [{ systemGroupGuid: position.group, positionIds: [position.id] }] },
        `Removing the position is refused: a speaker's gain would leave its range (${GAIN_RANGE})`);
    return structure('REMOVE_POSITIONS', { positions: [{ positionId: position.id }] });
}

// Sets the number of speakers of a section: more are added of the type given (the section's own
// when it has one), fewer are taken from its end, with their linked counterparts.
export async function setSpeakerCount(position, section, wanted, speakerType) {
    const current = sectionsOf(position)[section];
    if (wanted === current.length)
        return { status: 200, data: {}, unchanged: true };
    const check = await checked('CHECK_ALLOWED_TO_CHANGE_SPEAKER_COUNT',
        { speakerCounts: [{ positionId: position.id, newSpeakerCount: wanted, sectionType: section }] },
        `${wanted > current.length ? 'Adding' : 'Removing'} speakers is refused: a speaker's gain would leave its ` +
        `range (${GAIN_RANGE})`);
    const rebuilt = !!check.data.symmetryRefactorRequired;
    let reply;
    if (wanted > current.length) {
        reply = await structure('ADD_SPEAKERS_LINKED', { speakerData: { positionId: position.id,
            systemGroupGuid: position.group, speakerType, section, speakerCount: wanted - current.length } });
    } else {
        reply = await structure('REMOVE_DEVICES_LINKED', { speakers: current.slice(wanted).map(speakerGuid =>
            ({ speakerGuid, positionId: position.id, systemGroupGuid: position.group })) });
    }
    return Object.assign(reply, { rebuilt });
}

export async function replaceSectionSpeakers(positionIds, section, speakerType) {
    await checked('CHECK_ALLOWED_TO_REPLACE_POSITION_SECTION_SPEAKERS', { sectionType: section, positionIds },
        `Replacing the speakers is refused: a speaker's gain would leave its range (${GAIN_RANGE})`);
    return structure('REPLACE_POSITION_SECTION_SPEAKERS', { replacementData: { section, speakerType, positionIds } });
}

export async function changeSymmetry(groupId, symmetry) {
    const check = await checked('CHECK_ALLOWED_TO_CHANGE_SYS_GROUP_SYMMETRY',
        { symmetryType: symmetry, systemGroupGuids: [groupId] },
        `The symmetry change is refused: a speaker's gain would leave its range (${GAIN_RANGE})`);
    const reply = await structure('CHANGE_SYS_GROUP_SYMMETRY', { symmetryData: { systemGroupGuid: groupId, symmetry } });
    return Object.assign(reply, { rebuilt: !!check.data.symmetryRefactorRequired });
}

export async function changeOrientation(positionId, orientation) {
    await checked('CHECK_ALLOWED_TO_CHANGE_POSITION_ORIENTATION', { orientation, positionIds: [positionId] },
        `The orientation change is refused: a speaker's gain would leave its range (${GAIN_RANGE})`);
    return structure('CHANGE_POSITION_ORIENTATION', { orientationData: { positionId, orientation } });
}

// ---- Values of the venue -------------------------------------------------------------------------
export function setVenueValue(path, value) {
    const number = typeof value === 'number';
    return client.request('PARAMETER', { command: 'SET_PARAMETER', idInfo: { deviceGuid: VENUE_ID, path },
        format: number ? 'number' : 'string', value }, { timeoutMs: SET_TIMEOUT_MS });
}

export function rename(path, name) {
    return setVenueValue(`${path}/name`, name);
}

// Both coordinates of a position; resolves once both are written.
export function movePosition(position, x, y) {
    const path = positionPath(position);
    return Promise.all([setVenueValue(`${path}/xpos`, x), setVenueValue(`${path}/ypos`, y)]);
}

// ---- User groups ---------------------------------------------------------------------------------
export function createUserGroup(name, speakerIds) {
    const id = newId();
    return structure('CREATE_USER_GROUP', { groupData: { userGroupGuid: id, name, speakerList: speakerIds } })
        .then(reply => Object.assign(reply, { id }));
}

function speakerLabel(id) {
    const speaker = store.get('venueSpeakers', id);
    return speaker && speaker.name ? speaker.name : id;
}

// Adds and removes members, each asked first; nothing changes when one is refused.
export async function editUserGroup(userGroupId, add, remove) {
    const asks = add.map(circuitGuid => structure('CHECK_ALLOWED_TO_ADD_CIRCUIT_TO_USER_GROUP',
        { circuitGuid, userGroupGuid: userGroupId }).then(reply => ({ id: circuitGuid, reply, joining: true })))
        .concat(remove.map(circuitGuid => structure('CHECK_ALLOWED_TO_REMOVE_CIRCUIT_FROM_USER_GROUP',
            { circuitGuid, userGroupGuid: userGroupId }).then(reply => ({ id: circuitGuid, reply, joining: false }))));
    const answers = await Promise.all(asks);
    const refused = answers.filter(answer => answer.reply.data.allowed !== true);
    if (refused.length) {
        const reasons = [];
        for (const answer of refused) {
            const words = Array.isArray(answer.reply.data.reasons) ? answer.reply.data.reasons.map(asText) : [];
            reasons.push(`${speakerLabel(answer.id)}: ${words.length ? words.join(', ') : 'refused'}`);
        }
        throw new RefusedError(`The user group is not changed: ${reasons.join('; ')}`, reasons);
    }
    return structure('EDIT_USER_GROUP', { editData: { userGroupGuid: userGroupId, speakersToAdd: add,
        speakersToRemove: remove } });
}

export async function deleteUserGroup(userGroupId) {
    await checked('CHECK_ALLOWED_TO_DELETE_USER_GROUP', { userGroupGuid: userGroupId },
        `Deleting the user group is refused: a speaker's gain would leave its range (${GAIN_RANGE})`);
    return structure('DELETE_USER_GROUP', { groupData: { userGroupGuid: userGroupId } });
}

// ---- Assigning loudspeakers ----------------------------------------------------------------------
// The loudspeaker a speaker's device is paired with ('' when none).
export function pairedWith(speakerId) {
    const device = store.get('simulated', speakerId);
    return device && typeof device.matchedGuid === 'string' ? device.matchedGuid : '';
}

export function isOnline(speakerId) {
    const device = store.get('simulated', speakerId);
    return !!(device && device.online);
}

// Loudspeaker -> the program-side device paired with it, made again after the devices change.
let partners = null;

function partnerIndex() {
    if (!partners) {
        partners = new Map();
        for (const [guid, device] of store.all('simulated'))
            if (typeof device.matchedGuid === 'string' && device.matchedGuid)
                partners.set(device.matchedGuid, guid);
    }
    return partners;
}

// The program-side device paired with the loudspeaker ('' when none).
export function partnerOf(loudspeakerGuid) {
    return partnerIndex().get(loudspeakerGuid) || '';
}

function record(speakerId, loudspeakerGuid) {
    const speaker = store.get('venueSpeakers', speakerId);
    if (!speaker)
        return Promise.resolve(null);
    const path = `${positionPath(store.get('venuePositions', speaker.position) || { id: speaker.position,
        group: speaker.group })}/devices/${speakerId}`;
    return Promise.all([setVenueValue(`${path}/ismatched`, loudspeakerGuid ? 1 : 0),
        setVenueValue(`${path}/matchedguid`, loudspeakerGuid)]);
}

async function release(deviceGuid) {
    if (isOnline(deviceGuid))
        await goOffline(deviceGuid);
    await unmatch(deviceGuid);
    if (store.get('venueSpeakers', deviceGuid))
        await record(deviceGuid, '');
}

// The loudspeaker becomes the speaker: paired with its device, taken online with the speaker's
// values (or, with `receive`, keeping its own), and recorded in the venue. A loudspeaker that was
// another speaker's, or a speaker that had another loudspeaker, is released first.
export async function assign(speakerId, loudspeakerGuid, { receive = false } = {}) {
    partners = null; // as the store holds them now, not as last rendered
    const other = partnerOf(loudspeakerGuid);
    if (other && other !== speakerId)
        await release(other);
    const current = pairedWith(speakerId);
    if (current && current !== loudspeakerGuid)
        await release(speakerId);
    return pair(speakerId, loudspeakerGuid, receive, () => record(speakerId, loudspeakerGuid));
}

// Pairs the speaker's device with the loudspeaker and takes it online. A matched device takes the
// loudspeaker's name at once (the program follows the loudspeaker's name while they are paired);
// sending the speaker's values, its own name is written again once online, so that the
// loudspeaker is known by the speaker's name.
async function pair(speakerId, loudspeakerGuid, receive, paired) {
    const speaker = store.get('venueSpeakers', speakerId);
    const name = speaker && speaker.name ? speaker.name : '';
    if (pairedWith(speakerId) !== loudspeakerGuid)
        await match(speakerId, loudspeakerGuid, false);
    if (paired)
        await paired();
    const reply = await goOnline(speakerId, receive);
    if (!receive && name) {
        // Written once the speaker's values have gone: written before, the values sent on going
        // online (the loudspeaker's own name among them) would overwrite it.
        if (!await whenOnline(speakerId))
            throw new Error(`${name}: the loudspeaker did not come online`);
        await client.request('PARAMETER', { command: 'SET_PARAMETER', idInfo: { deviceGuid: speakerId, path: NAME_PATH },
            format: FORMAT, value: name }, { timeoutMs: SET_TIMEOUT_MS });
        // Discovery tells the new name only on its next report: until then the views would show the
        // loudspeaker's old one.
        if (store.get('devices', loudspeakerGuid))
            store.patch('devices', loudspeakerGuid, { name });
    }
    return reply;
}

export function unassign(speakerId) {
    return release(speakerId);
}

// Speakers whose saved record names a loudspeaker that is on the network while the speaker's
// device is paired with none: after a project is loaded, these are paired again.
export function awaitingPairing() {
    const list = [];
    for (const speaker of store.all('venueSpeakers').values()) {
        if (!speaker.ismatched || !speaker.matchedguid)
            continue;
        const device = store.get('simulated', speaker.id);
        if (!device || device.matchedGuid || !store.get('devices', speaker.matchedguid) ||
            partnerOf(speaker.matchedguid))
            continue;
        list.push(speaker);
    }
    return list;
}

// Pairs the speakers again, a few at a time; resolves with the words of each failure.
export async function pairAgain(speakers, receive) {
    const failures = [];
    const queue = speakers.slice();
    const worker = async () => {
        while (queue.length) {
            const speaker = queue.shift();
            try {
                await pair(speaker.id, speaker.matchedguid, receive, null);
            } catch (error) {
                failures.push(`${speakerLabel(speaker.id)}: ${error instanceof RequestError ? error.message :
                    String(error)}`);
            }
        }
    };
    await Promise.all(Array.from({ length: Math.min(PAIRING_AT_ONCE, queue.length) }, worker));
    return failures;
}
