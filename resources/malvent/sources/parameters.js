// Device parameters on the topic "PARAMETER", into the store:
//   "params"      paramKey(guid, path, format) -> {value, at}: the last value the program read or
//                 pushed, in that format
//   "paramInfo"   infoKey(guid, path) -> {info} (the GET_PARAMETER_INFO answer) or {error}
//
//   const stop = watch(guid, path, 'number');   // subscribed (again after every reconnection)
//                                               // and read once; stop() unsubscribes when the
//                                               // last watcher of that parameter stops
//   describe(guid, path)                        // its description, once per parameter
//   setValue(guid, path, 'number', -12.5)       // a promise of the program's answer; the new
//                                               // value shows when its push comes back
//                                               // (a fifth argument: the request's options)

import { client } from '../core/client.js';
import { store } from '../core/store.js';
import { errorText } from '../core/feedback.js';

const TOPIC = 'PARAMETER';

export function paramKey(guid, path, format) {
    return `${guid}\n${path}\n${format}`;
}

export function infoKey(guid, path) {
    return `${guid}\n${path}`;
}

function idInfo(guid, path) {
    return { deviceGuid: guid, path };
}

const watchers = new Map(); // paramKey -> {count, drop, guid, subscribe}
const connected = new Map(); // guid -> whether the device was connected when last seen
let started = false;

// The program drops a subscription to a loudspeaker it does not know at that moment (one that
// is away, or not found again yet after a restart): when it is back, its subscriptions are made
// again.
function devicesChanged(changed) {
    for (const guid of changed) {
        const record = store.get('devices', guid);
        const now = !!(record && record.connected);
        const before = connected.get(guid);
        connected.set(guid, now);
        if (!now || before === true)
            continue;
        for (const entry of watchers.values())
            if (entry.guid === guid)
                entry.subscribe();
    }
}

function start() {
    if (started)
        return;
    started = true;
    store.watch('devices', devicesChanged);
    client.onPush(TOPIC, 'VALUE_CHANGE', data => {
        const id = data.idInfo && typeof data.idInfo === 'object' ? data.idInfo : {};
        if (typeof id.deviceGuid !== 'string' || typeof id.path !== 'string')
            return;
        store.put('params', paramKey(id.deviceGuid, id.path, String(data.format || '')), { value: data.value,
            at: Date.now(), pushed: true });
    });
}

function read(guid, path, format) {
    const key = paramKey(guid, path, format);
    const askedAt = Date.now();
    return client.request(TOPIC, { command: 'GET_PARAMETER', idInfo: idInfo(guid, path), format }).then(reply => {
        // A push may overtake the answer: a value pushed since the question is newer.
        const known = store.get('params', key);
        if (known && known.pushed && known.at >= askedAt)
            return reply;
        // 206: the device holds a value that is no number yet; it is shown as it is. A loudspeaker
        // found on the network answers its value by push only: an empty answer does not replace
        // a value it pushed.
        const empty = reply.status === 206 || reply.data.value === '' || !('value' in reply.data);
        if (!(empty && known && known.pushed) && 'value' in reply.data)
            store.put('params', key, { value: reply.data.value, at: Date.now(), pushed: false });
        return reply;
    }, error => {
        store.patch('params', key, { error: errorText(error) });
    });
}

export function watch(guid, path, format) {
    start();
    const key = paramKey(guid, path, format);
    let entry = watchers.get(key);
    if (!entry) {
        const subscribe = () => {
            client.send(TOPIC, { command: 'SUBSCRIBE_PARAMETER', idInfo: idInfo(guid, path), format });
            read(guid, path, format);
        };
        entry = { count: 0, guid, subscribe, drop: client.standing(subscribe) };
        const record = store.get('devices', guid);
        if (record)
            connected.set(guid, !!record.connected);
        watchers.set(key, entry);
    }
    ++entry.count;
    let stopped = false;
    return () => {
        if (stopped)
            return;
        stopped = true;
        if (--entry.count > 0)
            return;
        entry.drop();
        watchers.delete(key);
        client.send(TOPIC, { command: 'UNSUBSCRIBE_PARAMETER', idInfo: idInfo(guid, path), format });
    };
}

const describing = new Map(); // infoKey -> promise

export function describe(guid, path) {
    const key = infoKey(guid, path);
    const known = store.get('paramInfo', key);
    if (known && known.info)
        return Promise.resolve(known.info);
    if (describing.has(key))
        return describing.get(key);
    const asked = client.request(TOPIC, { command: 'GET_PARAMETER_INFO', idInfo: idInfo(guid, path) }).then(reply => {
        store.put('paramInfo', key, { info: reply.data });
        return reply.data;
    }, error => {
        store.put('paramInfo', key, { error: errorText(error) });
        return null;
    }).finally(() => describing.delete(key));
    describing.set(key, asked);
    return asked;
}

// A loudspeaker answers a set once it took the value, which may take longer than a request's
// usual time-out: options.timeoutMs gives the set its own.
export function setValue(guid, path, format, value, options) {
    return client.request(TOPIC, { command: 'SET_PARAMETER', idInfo: idInfo(guid, path), format, value }, options);
}
