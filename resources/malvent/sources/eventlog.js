// The event log (the program's own events and its loudspeakers' rows) through the topic "QNLOG",
// into the store:
//   "eventLog"   "rows" -> {rows, cut, at} (newest first, at most MAX_ROWS) or {error, at}: read with
//                QNLOG_GETALLITEMS, then each new row of the QNLOG_ONLOG push put in front
//   "logDownload" requestId -> {progress, complete, failed, canceled, message, at}: a download of
//                loudspeakers' own logs (DOWNLOAD_EVENT_LOGS and its pushes)
// and the commands: clear, mark read, the export to a CSV file through the program's dialog, and the
// download of loudspeakers' logs with its cancel.

import { client } from '../core/client.js';
import { store } from '../core/store.js';
import { errorText } from '../core/feedback.js';
import { report, settled } from './problems.js';

const TOPIC = 'QNLOG';
// The page keeps the newest rows only: the log on disk may hold far more.
export const MAX_ROWS = 20000;

export function rowKey(row) {
    return `${row.senderGuid}\n${row.seqNumber}`;
}

function clean(item) {
    if (!item || typeof item !== 'object')
        return null;
    return {
        senderGuid: String(item.senderGuid || ''),
        seqNumber: Number(item.seqNumber) || 0,
        qnid: String(item.qnid || ''),
        deviceType: String(item.deviceType || ''),
        category: String(item.category || ''),
        event: String(item.event || ''),
        level: Number(item.level) || 0,
        timeReceived: Number(item.timeReceived) || 0,
        isNew: item.new === true
    };
}

function newestFirst(a, b) {
    return b.timeReceived - a.timeReceived || b.seqNumber - a.seqNumber;
}

function put(rows) {
    const cut = rows.length > MAX_ROWS;
    store.put('eventLog', 'rows', { rows: cut ? rows.slice(0, MAX_ROWS) : rows, cut, at: Date.now() });
}

export function currentRows() {
    const known = store.get('eventLog', 'rows');
    return known && known.rows ? known.rows : [];
}

export function readEventLog() {
    return client.request(TOPIC, { command: 'QNLOG_GETALLITEMS' }).then(reply => {
        const list = Array.isArray(reply.data.itemList) ? reply.data.itemList : [];
        const rows = [];
        for (const item of list) {
            const row = clean(item);
            if (row)
                rows.push(row);
        }
        rows.sort(newestFirst);
        put(rows);
        return rows;
    }, error => {
        store.put('eventLog', 'rows', { error: errorText(error), at: Date.now() });
        throw error;
    });
}

function added(item) {
    const row = clean(item);
    if (!row)
        return;
    const rows = currentRows().filter(known => rowKey(known) !== rowKey(row));
    rows.unshift(row);
    put(rows);
}

let started = false;

export function startEventLog() {
    if (started)
        return;
    started = true;
    client.onPush(TOPIC, 'QNLOG_ONLOG', data => added(data.item));
    client.onPush('FILE_MANAGEMENT', 'DOWNLOAD_EVENT_LOGS_UPDATE', data => {
        if (typeof data.requestId !== 'string' || !store.get('logDownload', data.requestId))
            return; // another page's download
        const progress = Number(data.progress);
        store.put('logDownload', data.requestId, { progress: isFinite(progress) ? Math.min(1, Math.max(0, progress)) : 0,
            complete: data.complete === true, failed: data.failed === true, canceled: data.canceled === true,
            message: String(data.message || ''), at: Date.now() });
    });
    client.standing(() => {
        client.request(TOPIC, { command: 'QNLOG_SUBSCRIBE_ONLOG' })
            .then(settled('Event log news'), report('Event log news'));
        readEventLog().catch(() => null);
    });
}

function ids(rows) {
    return rows.map(row => ({ senderGuid: row.senderGuid, seqNumber: row.seqNumber }));
}

// Clears the given rows, or every row when none are given.
export function clearRows(rows) {
    const data = { command: 'QNLOG_CLEARLOGS' };
    if (rows)
        data.ids = ids(rows);
    return client.request(TOPIC, data).then(reply => readEventLog().then(() => reply));
}

export function markRead(rows) {
    const data = { command: 'QNLOG_MARKASREAD' };
    if (rows)
        data.ids = ids(rows);
    return client.request(TOPIC, data).then(reply => readEventLog().then(() => reply));
}

// The rows (all of them without a list) into a CSV file chosen in the program's save dialog.
export function exportRows(rows) {
    const data = { command: 'SAVE_EVENT_LOG_TO_FILE', all: !rows };
    if (rows)
        data.ids = ids(rows);
    return client.request('FILE_MANAGEMENT', data);
}

// The program downloads the logs of at most this many loudspeakers at once.
export const MAX_DOWNLOAD_DEVICES = 2048;
let nextDownload = 1;

// Downloads the loudspeakers' own logs, into one file or one each (zipped); the program offers the
// result in its save dialog. Resolves with the request's id, whose progress comes as pushes.
export function downloadLogs(guids, { consolidated = false } = {}) {
    const list = Array.from(guids).slice(0, MAX_DOWNLOAD_DEVICES);
    const requestId = `log-download-${Date.now()}-${nextDownload++}`;
    store.put('logDownload', requestId, { progress: 0, complete: false, failed: false, canceled: false, message: '',
        at: Date.now() });
    return client.request('FILE_MANAGEMENT', { command: 'DOWNLOAD_EVENT_LOGS', requestId, deviceGuids: list,
        consolidated: !!consolidated }).then(() => requestId, error => {
        store.put('logDownload', requestId, { progress: 0, complete: true, failed: true, canceled: false,
            message: errorText(error), at: Date.now() });
        throw error;
    });
}

export function cancelDownload() {
    return client.request('FILE_MANAGEMENT', { command: 'CANCEL_EVENT_LOG_DOWNLOAD' });
}
