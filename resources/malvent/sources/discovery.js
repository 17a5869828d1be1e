// The loudspeakers found on the network and the program's discovery listeners, from the topic
// "DEVICE_DISCOVERY", into the store:
//   "devices"     guid -> the device record as the program sends it (discovery pushes and
//                 GET_DISCOVERED); a record whose state is "removed" leaves the collection
//   "identify"    guid -> the last identify notice of the device {timeout, isReply, isLocate, ...}
//   "listeners"   "ip:port" -> {ip, port}, as the program announces listeners added and removed
//   "interfaces"  "host" -> {hostName, interfaces}, the last LIST_INTERFACES answer
//   "problems"    what -> the words of a subscription or listing that failed, until it works
// and the commands of the topic, each a promise of the program's answer.

import { client } from '../core/client.js';
import { store } from '../core/store.js';
import { report, settled } from './problems.js';

const TOPIC = 'DEVICE_DISCOVERY';
export const REMOVED = 6;
const STATE_NAMES = ['Unknown', 'New', 'Connected', 'Disconnected', 'Lost', 'Discovery update', 'Removed',
    'Unresponsive', 'Connecting'];

export function stateName(record) {
    const name = STATE_NAMES[record.netState];
    return name || (record.connected ? 'Connected' : 'Not connected');
}

// A locate state text of the device's own: anything but empty, "0" or "false" means it is locating.
export function isLocating(guid) {
    const notice = store.get('identify', guid);
    if (notice && Number(notice.timeout) > 0 && Date.now() < notice.until)
        return true;
    const record = store.get('devices', guid);
    const text = record ? String(record.locating || '').trim().toLowerCase() : '';
    return text !== '' && text !== '0' && text !== 'false' && text !== 'off';
}

function take(record) {
    if (!record || typeof record.guid !== 'string' || !record.guid)
        return;
    if (record.netState === REMOVED)
        store.remove('devices', record.guid);
    else
        store.put('devices', record.guid, record);
}

export function refreshDiscovered() {
    return client.request(TOPIC, { command: 'GET_DISCOVERED' }).then(reply => {
        const list = Array.isArray(reply.data.deviceList) ? reply.data.deviceList : [];
        store.replace('devices', list.filter(record => record && typeof record.guid === 'string' && record.guid &&
            record.netState !== REMOVED).map(record => [record.guid, record]));
        return reply;
    });
}

let started = false;

export function startDiscovery() {
    if (started)
        return;
    started = true;
    client.onPush(TOPIC, 'DISCOVERY', take);
    client.onPush(TOPIC, 'IDENTIFY', notice => {
        if (notice && typeof notice.guid === 'string' && notice.guid) {
            const seconds = Number(notice.timeout);
            store.put('identify', notice.guid, Object.assign({}, notice,
                { until: Date.now() + (isFinite(seconds) ? seconds * 1000 : 0) }));
        }
    });
    client.onPush(TOPIC, 'LISTENER', listener => {
        if (!listener || typeof listener.ip !== 'string')
            return;
        const key = `${listener.ip}:${listener.port}`;
        if (listener.isAdded)
            store.put('listeners', key, { ip: listener.ip, port: listener.port });
        else
            store.remove('listeners', key);
    });
    client.standing(() => {
        const follow = (command, what) =>
            client.request(TOPIC, { command }).then(settled(what), report(what));
        follow('SUBSCRIBE_DISCOVERY', 'Discovery news');
        follow('SUBSCRIBE_IDENTIFY', 'Identify news');
        follow('SUBSCRIBE_ADD_REMOVE_LISTENER', 'Listener news');
        refreshDiscovered().then(settled('The list of loudspeakers'), report('The list of loudspeakers'));
    });
}

// Asks the loudspeaker to show itself for that many seconds.
export function locate(guid, seconds) {
    return client.request(TOPIC, { command: 'LOCATE', physicalId: guid, timeout: seconds });
}

export function setNetworkInfo({ guid, mac, ip, subnetMask, gateway, dhcp }) {
    return client.request(TOPIC, { command: 'SET_NETWORK_INFO', guid, mac, ip, subnetMask, gateway, dhcp });
}

export function listInterfaces() {
    return client.request(TOPIC, { command: 'LIST_INTERFACES' }).then(reply => {
        store.put('interfaces', 'host', {
            hostName: String(reply.data.hostName || ''),
            interfaces: Array.isArray(reply.data.interfaces) ? reply.data.interfaces : []
        });
        return reply;
    });
}

// The other commands of the topic: their fields as the program reads them.
export function command(name, fields) {
    return client.request(TOPIC, Object.assign({ command: name }, fields));
}
