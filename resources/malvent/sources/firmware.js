// The loudspeakers' firmware and the program's own updates through the topic "CLOUD_UPDATER", into
// the store:
//   "firmware"   "index"    -> {products, source: 'cloud' | 'cached', at} or {error, source}: the
//                              firmware index, products and versions cut to the limits below
//                "fetch"    -> {busy, error, at}: the last request of the cloud's index
//                "record"   -> {hashes: Set of the downloaded files' hashes} or {error}
//                "skipped"  -> {versions: Map className -> version}
//                "versions" -> {currentVersion, lastVersion}: the program's
//   "firmwareDownloads"  fileHash -> {downloadId, progress, complete, failed, cancelled, message, type}
//   "firmwareApplies"    guid -> {updateId, fileHash, version, progress, status, complete, failed,
//                                 message, at}: the last firmware application to that loudspeaker
// and the commands: fetch the index, download, cancel, delete, apply, skip, install the program.
//
// Each loudspeaker is updated by a request of its own, so that the page hears each one's progress
// and result apart.

import { client } from '../core/client.js';
import { store } from '../core/store.js';
import { errorText } from '../core/feedback.js';
import { report, settled } from './problems.js';

const TOPIC = 'CLOUD_UPDATER';
export const MAX_PRODUCTS = 200;
export const MAX_VERSIONS = 100;
// At most this many loudspeakers are updated from one click.
export const MAX_APPLY = 100;
// The program's own entries in the index, by platform; this program installs the first.
export const APP_ID = 'nimbrel.malvent';
export const SOFTWARE_CLASS = `${APP_ID}.win`;

let serial = 0;
function nextId(prefix) {
    serial += 1;
    return `${prefix}-${Date.now().toString(36)}-${serial}`;
}

function textOf(value) {
    return typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value);
}

// Four (or fewer) dot-separated numbers, compared number by number; a text that is not one sorts first.
export function compareVersions(a, b) {
    const parts = text => textOf(text).split('.').map(part => (/^[0-9]{1,9}$/.test(part) ? Number(part) : -1));
    const left = parts(a);
    const right = parts(b);
    for (let i = 0; i < Math.max(left.length, right.length); ++i) {
        const difference = (left[i] === undefined ? 0 : left[i]) - (right[i] === undefined ? 0 : right[i]);
        if (difference !== 0)
            return difference < 0 ? -1 : 1;
    }
    return 0;
}

function versionOf(entry) {
    return {
        version: textOf(entry.version),
        bndurl: textOf(entry.bndurl),
        bndhash: textOf(entry.bndhash).toLowerCase(),
        size: Number(entry.size) >= 0 ? Number(entry.size) : 0,
        datetime: textOf(entry.datetime),
        readmeurl: textOf(entry.readmeurl),
        minupgradeversion: textOf(entry.minupgradeversion),
        appcompatibility: Array.isArray(entry.appcompatibility)
            ? entry.appcompatibility.slice(0, 20).filter(item => item && typeof item === 'object') : []
    };
}

// The index as the page shows it: each product's versions newest first, within the limits.
export function readIndex(index) {
    const products = index && Array.isArray(index.products) ? index.products : [];
    return products.slice(0, MAX_PRODUCTS).filter(product => product && typeof product === 'object')
        .map(product => ({
            classname: textOf(product.classname),
            versions: (Array.isArray(product.versions) ? product.versions : []).slice(0, MAX_VERSIONS)
                .filter(entry => entry && typeof entry === 'object').map(versionOf)
                .sort((a, b) => compareVersions(b.version, a.version))
        }));
}

// Whether a version may be used with this program's version: its compatibility list names this
// program with a range holding it (no list: no limit).
export function worksWithThisProgram(entry, currentVersion) {
    const own = entry.appcompatibility.filter(item => textOf(item.app) === APP_ID);
    if (own.length === 0 || !currentVersion)
        return true;
    return own.some(item => compareVersions(currentVersion, item.minversion) >= 0 &&
        (!item.maxversion || compareVersions(currentVersion, item.maxversion) <= 0));
}

function putIndex(index, source) {
    store.put('firmware', 'index', { products: readIndex(index), source, at: Date.now() });
}

export function readCachedIndex() {
    return client.request(TOPIC, { command: 'GET_CACHED_FIRMWARE_INFO' }).then(reply => {
        const current = store.get('firmware', 'index');
        // A fresher copy from the cloud stays.
        if (!current || current.source !== 'cloud')
            putIndex(reply.data, 'cached');
        return reply;
    }, error => {
        if (!store.get('firmware', 'index'))
            store.put('firmware', 'index', { error: errorText(error), source: 'cached' });
        throw error;
    });
}

let pendingFetch = '';

// Asks the program for the cloud's index; it comes later in a push, which settles the promise.
export function fetchCloudIndex() {
    const requestId = nextId('index');
    pendingFetch = requestId;
    store.put('firmware', 'fetch', { busy: true, requestId });
    return new Promise((resolve, reject) => {
        fetchWaiters.set(requestId, { resolve, reject });
        client.request(TOPIC, { command: 'GET_CLOUD_INFO', requestId }).catch(error => {
            fetchWaiters.delete(requestId);
            if (pendingFetch === requestId)
                store.put('firmware', 'fetch', { busy: false, error: errorText(error), at: Date.now() });
            reject(error);
        });
    });
}
const fetchWaiters = new Map();

function takeCloudInfo(data) {
    const requestId = textOf(data.requestId);
    const waiter = fetchWaiters.get(requestId);
    fetchWaiters.delete(requestId);
    if (data.failed === true) {
        const words = textOf(data.message) || 'The firmware index could not be fetched';
        if (requestId === pendingFetch)
            store.put('firmware', 'fetch', { busy: false, error: words, at: Date.now() });
        if (waiter)
            waiter.reject(new Error(words));
        return;
    }
    putIndex(data, 'cloud');
    if (requestId === pendingFetch)
        store.put('firmware', 'fetch', { busy: false, at: Date.now() });
    if (waiter)
        waiter.resolve(data);
}

export function readRecord() {
    return client.request(TOPIC, { command: 'GET_FIRMWARE_DOWNLOAD_RECORD' }).then(reply => {
        const downloads = Array.isArray(reply.data.downloads) ? reply.data.downloads : [];
        store.put('firmware', 'record', { hashes: new Set(downloads.slice(0, 10000)
            .map(entry => textOf(entry && entry.fileHash).toLowerCase()).filter(Boolean)) });
        return reply;
    }, error => {
        // No record yet: nothing downloaded.
        if (error.status === 404) {
            store.put('firmware', 'record', { hashes: new Set() });
            return null;
        }
        store.put('firmware', 'record', { error: errorText(error), hashes: new Set() });
        throw error;
    });
}

export function isDownloaded(hash) {
    const record = store.get('firmware', 'record');
    return !!record && record.hashes.has(textOf(hash).toLowerCase());
}

export function readSkipped() {
    const keep = list => store.put('firmware', 'skipped', { versions: new Map((Array.isArray(list) ? list : [])
        .slice(0, 10000).filter(entry => entry && typeof entry === 'object')
        .map(entry => [textOf(entry.className), textOf(entry.version)])) });
    return client.request(TOPIC, { command: 'GET_SKIPPED_VERSIONS' }).then(reply => {
        keep(reply.data.skippedVersions);
        return reply;
    }, error => {
        // None skipped yet.
        if (error.status === 404) {
            keep([]);
            return null;
        }
        throw error;
    });
}

export function skippedVersion(className) {
    const skipped = store.get('firmware', 'skipped');
    return skipped ? skipped.versions.get(className) : undefined;
}

export function skipVersion(className, version) {
    return client.request(TOPIC, { command: 'SKIP_VERSION', className, version }).then(reply =>
        readSkipped().then(() => reply));
}

export function unskipVersion(className) {
    return client.request(TOPIC, { command: 'DELETE_SKIPPED_VERSION', className }).then(reply =>
        readSkipped().then(() => reply));
}

export function readAppVersions() {
    return client.request(TOPIC, { command: 'GET_APP_VERSION' }).then(reply => {
        store.put('firmware', 'versions', { currentVersion: textOf(reply.data.currentVersion),
            lastVersion: textOf(reply.data.lastVersion) });
        return reply;
    });
}

const downloadsById = new Map(); // downloadId -> fileHash

// A firmware package ('FIRMWARE') or the program's installer ('SOFTWARE'); its progress comes in
// pushes into "firmwareDownloads" under its hash.
export function download(entry, type) {
    const downloadId = nextId('download');
    const hash = entry.bndhash;
    downloadsById.set(downloadId, hash);
    store.put('firmwareDownloads', hash, { downloadId, progress: 0, complete: false, failed: false, cancelled: false,
        message: '', type });
    return client.request(TOPIC, { command: 'DOWNLOAD', downloadId, bndUrl: entry.bndurl, fileHash: hash,
        downloadType: type }).catch(error => {
        downloadsById.delete(downloadId);
        store.put('firmwareDownloads', hash, { downloadId, progress: 0, complete: true, failed: true, cancelled: false,
            message: errorText(error), type });
        throw error;
    });
}

function takeDownloadStatus(data) {
    const downloadId = textOf(data.downloadId);
    const hash = downloadsById.get(downloadId);
    if (hash === undefined)
        return;
    const record = store.get('firmwareDownloads', hash);
    if (!record || record.downloadId !== downloadId)
        return;
    const progress = Number(data.progress);
    const ended = data.complete === true || data.failed === true || data.cancelled === true;
    store.put('firmwareDownloads', hash, Object.assign({}, record, {
        progress: isFinite(progress) ? Math.min(100, Math.max(0, progress)) : record.progress,
        complete: data.complete === true, failed: data.failed === true, cancelled: data.cancelled === true,
        message: textOf(data.message), ended }));
    if (ended) {
        downloadsById.delete(downloadId);
        if (record.type === 'FIRMWARE')
            readRecord().catch(() => null);
    }
}

export function downloadRunning(hash) {
    const record = store.get('firmwareDownloads', hash);
    return !!record && !record.ended && !(record.failed || record.complete);
}

// Stops every running download.
export function cancelDownloads() {
    return client.request(TOPIC, { command: 'CANCEL_DOWNLOAD' });
}

export function deleteDownload(hash) {
    return client.request(TOPIC, { command: 'DELETE_FIRMWARE_UPDATE', fileHash: hash }).then(reply => {
        store.remove('firmwareDownloads', hash);
        return readRecord().then(() => reply);
    });
}

const appliesById = new Map(); // updateId -> guid

// The downloaded package to each loudspeaker, one request each; resolves once every request has
// been answered (their progress goes on in pushes), with the refusals by loudspeaker.
export function applyFirmware(entry, guids) {
    const chosen = Array.from(new Set(guids)).slice(0, MAX_APPLY);
    return Promise.all(chosen.map(guid => {
        const updateId = nextId('apply');
        appliesById.set(updateId, guid);
        store.put('firmwareApplies', guid, { updateId, fileHash: entry.bndhash, version: entry.version, progress: 0,
            status: 'Initiating', complete: false, failed: false, message: '', at: Date.now() });
        return client.request(TOPIC, { command: 'APPLY_FIRMWARE_UPDATE', updateId, fileHash: entry.bndhash,
            guids: [guid] }).then(() => null, error => {
            appliesById.delete(updateId);
            const record = store.get('firmwareApplies', guid);
            if (record && record.updateId === updateId)
                store.patch('firmwareApplies', guid, { status: 'Refused', failed: true, message: errorText(error) });
            return { guid, error };
        });
    })).then(results => {
        const refused = results.filter(Boolean);
        // A refused package may have been dropped from the cache (changed on disk).
        return refused.length ? readRecord().then(() => refused, () => refused) : refused;
    });
}

function takeApplyStatus(data) {
    const updateId = textOf(data.updateId);
    const guid = appliesById.get(updateId);
    if (guid === undefined)
        return;
    const record = store.get('firmwareApplies', guid);
    if (!record || record.updateId !== updateId)
        return;
    const progress = Number(data.progress);
    const failed = data.failed === true;
    store.put('firmwareApplies', guid, Object.assign({}, record, {
        // A failure's push carries no progress of its own: the bar keeps where it stood.
        progress: !failed && textOf(data.progress) !== '' && isFinite(progress)
            ? Math.min(100, Math.max(0, progress)) : record.progress,
        status: textOf(data.status), complete: data.complete === true, failed,
        message: textOf(data.message) }));
    if (data.complete === true || failed)
        appliesById.delete(updateId);
}

export function applyRunning(guid) {
    const record = store.get('firmwareApplies', guid);
    return !!record && !record.complete && !record.failed;
}

// Opens the downloaded installer; the program then quits.
export function installSoftware() {
    return client.request(TOPIC, { command: 'APPLY_SOFTWARE_UPDATE' });
}

let started = false;

export function startFirmware() {
    if (started)
        return;
    started = true;
    client.onPush(TOPIC, 'CLOUD_INFO', takeCloudInfo);
    client.onPush(TOPIC, 'DOWNLOAD_STATUS', takeDownloadStatus);
    client.onPush(TOPIC, 'APPLY_FIRMWARE', takeApplyStatus);
    client.standing(() => {
        const follow = (read, what) => read().then(settled(what), report(what));
        follow(readCachedIndex, 'The firmware index kept on this computer');
        follow(readRecord, 'The downloaded firmware');
        follow(readSkipped, 'The skipped versions');
        follow(readAppVersions, 'The program\u2019s version');
    });
}
