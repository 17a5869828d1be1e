// The program's own settings and desktop services through the topics "FILE_MANAGEMENT" and
// "CLOUD_UPDATER", into the store:
//   "system"      "logLevel" -> {level} or {error}; "diskSpace" -> {bytes, at} or {error};
//                 "versions" -> {currentVersion, lastVersion} or {error}
// and the commands: the log level, sleep mode, help and release notes.

import { client } from '../core/client.js';
import { store } from '../core/store.js';
import { errorText } from '../core/feedback.js';

const TOPIC = 'FILE_MANAGEMENT';

// The level names the program's text logger knows.
export const LOG_LEVELS = ['OFF', 'DEBUG', 'INFO', 'WARNING', 'ERROR', 'FATAL'];

function kept(key, read) {
    return reply => {
        store.put('system', key, read(reply.data));
        return reply;
    };
}

function failed(key) {
    return error => {
        store.put('system', key, { error: errorText(error) });
        throw error;
    };
}

export function readLogLevel() {
    return client.request(TOPIC, { command: 'GET_LOGLEVEL' })
        .then(kept('logLevel', data => ({ level: String(data.logLevel || '') })), failed('logLevel'));
}

// The program answers without a word; the level is read back to show what it keeps.
export function setLogLevel(level) {
    return client.request(TOPIC, { command: 'SET_LOGLEVEL', logLevel: level }).then(() => readLogLevel());
}

export function readDiskSpace() {
    return client.request(TOPIC, { command: 'GET_AVAILABLE_DISK_SPACE' })
        .then(kept('diskSpace', data => ({ bytes: Number(data.availableSpace), at: Date.now() })), failed('diskSpace'));
}

export function readVersions() {
    return client.request('CLOUD_UPDATER', { command: 'GET_APP_VERSION' })
        .then(kept('versions', data => ({ currentVersion: String(data.currentVersion || ''),
            lastVersion: String(data.lastVersion || '') })), failed('versions'));
}

// Keeps the computer and its display awake, or gives it back its sleep.
export function keepAwake(awake) {
    return client.request(TOPIC, { command: 'SLEEP_MODE', disableSleepMode: awake ? 'TRUE' : 'FALSE' });
}

export function openHelp() {
    return client.request(TOPIC, { command: 'OPEN_HELP_URL' });
}

export function openReleaseNotes() {
    return client.request(TOPIC, { command: 'OPEN_RELEASE_NOTES' });
}

let effectsStarted = false;
const applied = new Map(); // setting -> the value last handed to the program

// Settings that the program acts on, handed over whenever the page learns them: keeping a copy of
// the venue on its loudspeakers ("SaveToDevices") and keeping the computer awake ("IPadPreventSleep").
export function startSettingEffects(settingValue, saveToDevicesEnabled) {
    if (effectsStarted)
        return;
    effectsStarted = true;
    const apply = () => {
        for (const [key, act] of [['SaveToDevices', saveToDevicesEnabled], ['IPadPreventSleep', keepAwake]]) {
            const value = settingValue(key);
            if (value === undefined || applied.get(key) === Number(value))
                continue;
            applied.set(key, Number(value));
            act(Number(value) !== 0).catch(error => console.error(`The setting ${key} was not applied`, error.message));
        }
    };
    store.watch('settings', apply);
    client.standing(() => {
        applied.clear(); // a new connection may reach a restarted handler
        apply();
    });
}
