// The venue's project file through the topic "FILE_MANAGEMENT", into the store:
//   "project"      "current" -> {name, path, dirty, known, savedFileExists, warning}: the venue the
//                  program holds as far as it told the page: named by the last new venue, open,
//                  load, save or rename (path empty while it has no file), dirty from the
//                  VENUE_DIRTY_FLAG push; known is false until the page has started or opened one
//   "projectFiles" "list" -> {list, at} (GET_CONFIGS_LIST) or {error, at}
//   "recentFiles"  "list" -> {list, at} (GET_RECENT_CONFIGS_LIST) or {error, at}
//   "recovery"     "info" -> the GET_RECOVERY_FILE_INFO answer, with at
//   "remoteSaves"  requestId -> {busy, latest, discovered, message, at}: the venue copies the
//                  loudspeakers hold (FETCH_REMOTE_SAVES and its push)
//   "problems"     what -> the words of a subscription that failed, until it works
// and the commands, each a promise of the program's answer that also updates the store.
//
// The program's venue stays unchanged-looking (its dirty flag locked) until the first new venue or
// load, so the page starts one: the recovery copy when the user restores it, else the project the
// program was started with, else a new venue (startVenue). A page reloaded in the same program run
// keeps what it knew (sessionStorage, per run) and starts nothing.

import { client } from '../core/client.js';
import { store } from '../core/store.js';
import { errorText } from '../core/feedback.js';
import { report, settled } from './problems.js';
import { refreshSimulated } from './simulated.js';

const TOPIC = 'FILE_MANAGEMENT';
const RUN_KEY = 'malvent.projectRun';
const SECRET_KEY = 'malvent.casSecret';
export const RECENT_COUNT = 10;
// A project list longer than this is shown cut (the program lists the documents folder whole).
export const MAX_LISTED = 2000;

// ---- The venue as the page knows it ----------------------------------------------------------------

export function current() {
    return store.get('project', 'current') || { name: '', path: '', dirty: false, known: false };
}

// Where the open venue's file is: its folder and name, or null while it has none.
export function currentFile() {
    const record = current();
    return record.path && record.name ? { path: record.path, name: record.name } : null;
}

export function isDirty() {
    return !!current().dirty;
}

// The run this page belongs to: the program's access secret, made anew at every start.
function runId() {
    try {
        return window.sessionStorage.getItem(SECRET_KEY) || '';
    } catch (ignored) {
        return '';
    }
}

let runStarted = false; // whether this page started the venue in this run (before a reload, too)

function remember(record) {
    try {
        window.sessionStorage.setItem(RUN_KEY, JSON.stringify({ run: runId(), started: runStarted, record }));
    } catch (ignored) {
        // no storage: a reload starts afresh
    }
}

// What this page knew in this run before a reload, once it had started the venue; else null.
export function remembered() {
    try {
        const saved = JSON.parse(window.sessionStorage.getItem(RUN_KEY) || 'null');
        return saved && saved.run && saved.run === runId() && saved.started && saved.record ? saved.record : null;
    } catch (ignored) {
        return null;
    }
}

// The start's work is begun: a reload in this run does not begin it again.
export function markStarted() {
    runStarted = true;
    remember(current());
}

function setCurrent(fields) {
    const record = Object.assign({}, current(), fields, { known: true });
    store.put('project', 'current', record);
    remember(record);
    return record;
}

// The program's venue was replaced (a new venue, a load): what the page lists of it is read again.
function venueReplaced() {
    refreshSimulated().catch(() => null);
}

// A project the program loaded, opened or saved: {configPath, configName, ...}.
function opened(reply, fields, { replaced = true } = {}) {
    if (replaced)
        venueReplaced();
    const data = reply.data || {};
    const record = setCurrent(Object.assign({
        name: String(data.configName || ''),
        path: String(data.configPath || ''),
        dirty: false,
        warning: typeof data.warning === 'string' ? data.warning : ''
    }, fields || {}));
    listProjects().catch(() => null);
    listRecent().catch(() => null);
    return Object.assign({}, reply, { project: record });
}

// ---- Subscriptions -----------------------------------------------------------------------------------

const loadedHandlers = new Set();

// A project handed to the program (a second start with a file): handler({configPath, configName}).
export function onHandedOver(handler) {
    loadedHandlers.add(handler);
    return () => loadedHandlers.delete(handler);
}

let started = false;

export function startProjects() {
    if (started)
        return;
    started = true;
    const known = remembered();
    if (known) {
        runStarted = true;
        store.put('project', 'current', known);
    }
    client.onPush(TOPIC, 'VENUE_DIRTY_FLAG', data => {
        if (typeof data.isVenueDirty === 'boolean')
            setCurrent({ dirty: data.isVenueDirty });
    });
    client.onPush(TOPIC, 'FILE_LOADED_INFO', data => {
        for (const handler of Array.from(loadedHandlers))
            handler({ configPath: String(data.configPath || ''), configName: String(data.configName || '') });
    });
    client.onPush(TOPIC, 'FETCH_REMOTE_SAVES', data => {
        if (typeof data.requestId !== 'string')
            return;
        store.put('remoteSaves', data.requestId, {
            busy: false,
            latest: data.latest && typeof data.latest === 'object' ? data.latest : {},
            discovered: Array.isArray(data.discovered) ? data.discovered.slice(0, MAX_LISTED) : [],
            message: String(data.message || ''),
            at: Date.now()
        });
    });
    client.standing(() => {
        client.request(TOPIC, { command: 'SUBSCRIBE_VENUE_DIRTY' })
            .then(settled('Unsaved-changes news'), report('Unsaved-changes news'));
        client.request(TOPIC, { command: 'SUBSCRIBE_FILE_LOADED' })
            .then(settled('Handed-over projects'), report('Handed-over projects'));
    });
}

// ---- Commands ------------------------------------------------------------------------------------------

function ask(data) {
    return client.request(TOPIC, data);
}

// A new, empty venue; keepRecovery leaves the recovery copy where it is. With unlessStarted (the
// page's own start), a venue another client opened or built meanwhile is kept: the reply then
// carries {openVenue}, as startupProject's does, and this page shows that one.
export function newProject({ keepRecovery = false, unlessStarted = false } = {}) {
    const data = { command: 'NEW_CONFIG', deleteRecoveryInfoFile: !keepRecovery };
    if (unlessStarted)
        data.keepStartedVenue = true;
    return ask(data).then(reply => {
        setCurrent({ name: String(reply.data.defaultConfigName || ''), path: '', dirty: false, warning: '' });
        venueReplaced();
        return reply;
    }, error => {
        const open = error.data || {};
        if (!unlessStarted || error.status !== 409 || open.isVenueStarted !== true)
            throw error;
        const venue = startedVenue(open);
        adoptVenue(venue);
        return { status: 409, data: open, openVenue: venue };
    });
}

// Through the program's open dialog; examples opens the example projects (the venue takes the
// example's name and no file).
export function openWithDialog({ examples = false } = {}) {
    return ask({ command: 'OPEN_CONFIG', openExamplesDirectory: !!examples })
        .then(reply => opened(reply, examples ? { path: '' } : {}));
}

export function load({ path, name }) {
    return ask({ command: 'LOAD_CONFIG', configPath: path, configName: name }).then(reply => opened(reply));
}

// A venue copy fetched from a loudspeaker: it opens named, without a file, with unsaved changes.
export function loadFromDevice({ path, name, guid }) {
    return ask({ command: 'LOAD_CONFIG', configPath: path, configName: name, isOpenFromNetwork: true,
        sourceQnid: guid || '' })
        .then(reply => opened(reply, { path: '', dirty: true }));
}

// The recovery copy, under the venue's own name and folder, with unsaved changes.
export function restoreRecovery(info) {
    return ask({ command: 'LOAD_CONFIG', configPath: '', configName: '', isOpenFromRecovery: true,
        recoveryLastSavedPath: String(info.lastSavePath || ''), recoveryVenueName: String(info.venueName || '') })
        .then(reply => {
            venueReplaced();
            const exists = reply.data.recoveryLastSavedFileExists === true;
            const record = setCurrent({ name: String(info.venueName || ''),
                path: exists ? String(info.lastSavePath || '') : '', dirty: true, savedFileExists: exists,
                warning: typeof reply.data.warning === 'string' ? reply.data.warning : '' });
            store.put('recovery', 'info', { fileExists: false, at: Date.now() });
            return Object.assign({}, reply, { project: record });
        });
}

export function discardRecovery() {
    return ask({ command: 'DELETE_RECOVERY_FILE_INFO' }).then(reply => {
        store.put('recovery', 'info', { fileExists: false, at: Date.now() });
        return reply;
    });
}

export function readRecovery() {
    return ask({ command: 'GET_RECOVERY_FILE_INFO' }).then(reply => {
        store.put('recovery', 'info', Object.assign({}, reply.data, { at: Date.now() }));
        return reply.data;
    });
}

// The project the program was started with or was handed ({configPath, configName}); when there is
// none (404), null, or {openVenue} once another page (or this one before a reload) has started the
// venue: the venue the program holds, which this page then shows instead of starting one.
export function startupProject() {
    return ask({ command: 'GET_STARTUP_CONFIG' }).then(reply => reply.data, error => {
        if (error.status !== 404)
            throw error;
        const data = error.data || {};
        if (data.isVenueStarted !== true)
            return null;
        return { openVenue: startedVenue(data) };
    });
}

// The venue the program says is open, as GET_STARTUP_CONFIG and a refused NEW_CONFIG tell it.
function startedVenue(data) {
    return { name: String(data.venueName || ''), path: String(data.venuePath || ''), dirty: data.isVenueDirty === true };
}

// The venue another page started, as the program holds it.
export function adoptVenue(venue) {
    return setCurrent({ name: venue.name, path: venue.path, dirty: venue.dirty, warning: '' });
}

// Saves into the venue's own file; a venue without one goes through the save dialog.
export function save() {
    const file = currentFile();
    if (!file)
        return saveAs(current().name);
    return ask({ command: 'SAVE_CONFIG', configPath: file.path, configName: file.name })
        .then(reply => opened(reply, {}, { replaced: false }));
}

// Through the program's save dialog, which proposes this name in the documents folder.
export function saveAs(name) {
    return ask({ command: 'SAVE_CONFIG_AS', configName: String(name || current().name || 'Untitled') })
        .then(reply => opened(reply, {}, { replaced: false }));
}

export function renameProject({ path, name }, newName) {
    return ask({ command: 'RENAME_CONFIG', configPath: path, oldConfigName: name, newConfigName: newName })
        .then(reply => {
            const open = currentFile();
            if (open && open.path === path && open.name === name)
                setCurrent({ name: String(reply.data.configName || newName), path: String(reply.data.configPath || path) });
            listProjects().catch(() => null);
            listRecent().catch(() => null);
            return reply;
        });
}

export function deleteProject({ path, name }) {
    return ask({ command: 'DELETE_CONFIG', configPath: path, configName: name }).then(reply => {
        const open = currentFile();
        if (open && open.path === path && open.name === name)
            setCurrent({ path: '' }); // the venue stays open, without its file
        listProjects().catch(() => null);
        listRecent().catch(() => null);
        return reply;
    });
}

// A copy of the project under the next free name in the documents folder, opened.
export function duplicateProject({ path, name }) {
    return ask({ command: 'IMPORT_OPEN_CONFIG', configPath: path, configName: `${name}.malv` }).then(reply => opened(reply));
}

function listed(collection, key, items) {
    const list = Array.isArray(items) ? items.filter(entry => entry && typeof entry === 'object') : [];
    store.put(collection, 'list', { list: list.slice(0, MAX_LISTED), cut: list.length > MAX_LISTED, at: Date.now() });
    return list;
}

function failedList(collection) {
    return error => {
        store.put(collection, 'list', { error: errorText(error), at: Date.now() });
        throw error;
    };
}

export function listProjects() {
    return ask({ command: 'GET_CONFIGS_LIST' })
        .then(reply => listed('projectFiles', 'list', reply.data.configList), failedList('projectFiles'));
}

export function listRecent() {
    return ask({ command: 'GET_RECENT_CONFIGS_LIST', recentConfigCount: RECENT_COUNT })
        .then(reply => listed('recentFiles', 'list', reply.data.recentConfigList), failedList('recentFiles'));
}

let nextRequest = 1;

// Asks the loudspeakers for the venue copies they hold; the answer comes as a push.
export function fetchRemoteSaves() {
    const requestId = `remote-saves-${Date.now()}-${nextRequest++}`;
    store.put('remoteSaves', requestId, { busy: true, at: Date.now() });
    return ask({ command: 'FETCH_REMOTE_SAVES', requestId }).then(reply => {
        store.put('remoteSaves', 'last', { requestId });
        return requestId;
    }, error => {
        store.put('remoteSaves', requestId, { busy: false, error: errorText(error), at: Date.now() });
        throw error;
    });
}

export function saveToDevicesEnabled(enabled) {
    return ask({ command: 'SAVE_TO_DEVICES_ENABLED', enabled: !!enabled });
}

export function saveToDevicesNow() {
    return ask({ command: 'SAVE_TO_DEVICES_FLUSH' });
}

// The time of a file record ("decimal seconds since 1970" as text) in local words.
export function fileTime(seconds) {
    const value = Number(seconds);
    if (!isFinite(value) || value <= 0)
        return '';
    return new Date(value * 1000).toLocaleString();
}

// A byte count in words.
export function sizeText(bytes) {
    const value = Number(bytes);
    if (!isFinite(value) || value < 0)
        return '';
    if (value < 1024)
        return `${value} B`;
    if (value < 1024 * 1024)
        return `${(value / 1024).toFixed(1)} KB`;
    if (value < 1024 * 1024 * 1024)
        return `${(value / 1024 / 1024).toFixed(1)} MB`;
    return `${(value / 1024 / 1024 / 1024).toFixed(2)} GB`;
}
