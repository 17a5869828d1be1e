// The program-side (simulated) devices of the object model and their pairing with loudspeakers,
// on the topic "VEYRA", into the store:
//   "simulated"   guid -> the simulated device as GET_SIMULATED_DEVICES lists it (name, guid,
//                 label, online, location, className, container, matchedGuid, matched)
//   "sync"        simulated guid -> {news: {kind: "SYNC_STATUS" | "FINGERPRINT", at, record}, the
//                 last push about its loudspeaker, and needsSync: the last NEEDS_SYNC answer}
//   "problems"    what -> the words of a subscription or listing that failed, until it works
// and the commands of the topic, each a promise of the program's answer; the commands that change
// the devices list them again once answered.

import { client } from '../core/client.js';
import { store } from '../core/store.js';
import { report, settled } from './problems.js';

const TOPIC = 'VEYRA';
// How long a pair may take to come online (its values sent), and how often that is asked.
const ONLINE_WAIT_MS = 30000;
const ONLINE_POLL_MS = 100;

// The loudspeaker models the program can simulate: the class names of its capability library.
export const MODELS = [
    { className: 'tavrin.odalin.t4', model: 'ARRAY-MODEL-A' },
    { className: 'tavrin.odalin.t7', model: 'ARRAY-MODEL-B' },
    { className: 'tavrin.odalin.p6', model: 'POINT-MODEL-A' },
    { className: 'tavrin.odalin.p8', model: 'POINT-MODEL-B' },
    { className: 'tavrin.odalin.p9', model: 'POINT-MODEL-C' },
    { className: 'tavrin.odalin.b2', model: 'SUB-MODEL-A' },
    { className: 'tavrin.odalin.b5', model: 'SUB-MODEL-B' },
    { className: 'tavrin.odalin.f3', model: 'FLYSUB-MODEL-A' },
    { className: 'tavrin.odalin.f6', model: 'FLYSUB-MODEL-B' }
];
// One request adds at most this many: the program refuses larger lists.
export const MAX_ADD = 100;

export function modelName(className) {
    const known = MODELS.find(entry => entry.className === className);
    return known ? known.model : className;
}

export function newGuid() {
    if (window.crypto && typeof window.crypto.randomUUID === 'function')
        return window.crypto.randomUUID();
    const bytes = window.crypto.getRandomValues(new Uint8Array(16));
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    const hex = Array.from(bytes, byte => byte.toString(16).padStart(2, '0')).join('');
    return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function refreshSimulated() {
    return client.request(TOPIC, { command: 'GET_SIMULATED_DEVICES' }).then(reply => {
        const list = Array.isArray(reply.data.deviceList) ? reply.data.deviceList : [];
        store.replace('simulated', list.filter(device => device && typeof device.guid === 'string' && device.guid)
            .map(device => [device.guid, device]));
        return reply;
    });
}

// A push about a loudspeaker names its simulated partner in "matchedGuid"; without one, the
// simulated device that is paired with it.
function partnerOf(record) {
    if (typeof record.matchedGuid === 'string' && record.matchedGuid && store.get('simulated', record.matchedGuid))
        return record.matchedGuid;
    for (const [guid, device] of store.all('simulated'))
        if (device.matchedGuid === record.guid)
            return guid;
    return '';
}

function syncNews(kind) {
    return record => {
        if (!record || typeof record.guid !== 'string')
            return;
        const partner = partnerOf(record);
        store.patch('sync', partner || `loudspeaker:${record.guid}`, { news: { kind, at: Date.now(), record } });
        // Going online or a conflict changes the pair's state: the list says how.
        relist();
    };
}

// One listing at a time: whatever asks while one is out gets one more listing after it, however
// many ask (a simulator's worth of loudspeakers coming back sends hundreds of news at once, and
// each listing is the whole venue's).
let listing = null;
let listAgain = false;

function relist() {
    if (listing) {
        listAgain = true;
        return listing;
    }
    listing = refreshSimulated().then(settled('The list of simulated devices'), report('The list of simulated devices'))
        .finally(() => {
            listing = null;
            if (listAgain) {
                listAgain = false;
                relist();
            }
        });
    return listing;
}

let started = false;

export function startSimulated() {
    if (started)
        return;
    started = true;
    client.onPush(TOPIC, 'SYNC_STATUS', syncNews('SYNC_STATUS'));
    client.onPush(TOPIC, 'FINGERPRINT', syncNews('FINGERPRINT'));
    client.standing(() => {
        client.request(TOPIC, { command: 'SUBSCRIBE_SYNC_STATUS' })
            .then(settled('Sync status news'), report('Sync status news'));
        client.request(TOPIC, { command: 'SUBSCRIBE_FINGERPRINT' })
            .then(settled('Fingerprint news'), report('Fingerprint news'));
        relist();
    });
}

// Runs a command; once answered (either way) the devices are listed again.
function changing(data) {
    const answered = client.request(TOPIC, data);
    answered.then(relist, relist);
    return answered;
}

export function addSimulated(className, names) {
    if (names.length === 1)
        return changing({ command: 'ADD_SIMULATED_DEVICE', name: names[0], guid: newGuid(), className });
    return changing({ command: 'ADD_SIMULATED_DEVICES', className,
        nameGuidPairs: names.map(name => ({ name, guid: newGuid() })) });
}

export function deleteSimulated(devices) {
    if (devices.length === 1)
        return changing({ command: 'DELETE_SIMULATED_DEVICE', guid: devices[0].guid, name: devices[0].name });
    return changing({ command: 'DELETE_SIMULATED_DEVICES', guids: devices.map(device => device.guid) });
}

export function setSimulatedInfo(guid, info) {
    return changing({ command: 'SET_SIMULATED_DEVICE_INFO', simulatedId: guid, info });
}

export function match(simulatedGuid, physicalGuid, send) {
    return changing({ command: 'MATCH', simulatedId: simulatedGuid, physicalId: physicalGuid, send: !!send });
}

export function unmatch(simulatedGuid) {
    return changing({ command: 'UNMATCH', simulatedId: simulatedGuid });
}

export function goOnline(simulatedGuid, receive) {
    return changing({ command: 'GO_ONLINE', simulatedId: simulatedGuid, receive: !!receive });
}

// Going online answers at once; the pair is online once the program has sent the device's values
// to the loudspeaker. Resolves with whether it is online within the time given.
export async function whenOnline(simulatedGuid, timeoutMs = ONLINE_WAIT_MS) {
    const until = Date.now() + timeoutMs;
    for (;;) {
        const reply = await client.request(TOPIC, { command: 'GET_SIMULATED_DEVICE_INFO', simulatedId: simulatedGuid });
        if (reply.data && reply.data.online === true)
            return true;
        if (Date.now() >= until)
            return false;
        await new Promise(resolve => setTimeout(resolve, ONLINE_POLL_MS));
    }
}

export function goOffline(simulatedGuid) {
    return changing({ command: 'GO_OFFLINE', simulatedId: simulatedGuid });
}

export function sendPresets(simulatedGuid) {
    return client.request(TOPIC, { command: 'SEND', simulatedId: simulatedGuid });
}

export function checkSync(simulatedGuid) {
    return client.request(TOPIC, { command: 'NEEDS_SYNC', simulatedId: simulatedGuid }).then(reply => {
        store.patch('sync', simulatedGuid, { needsSync: !!reply.data.needsSync });
        return reply;
    });
}

export function setFingerprint(text) {
    return client.request(TOPIC, { command: 'SET_FINGERPRINT', fingerprint: text });
}
