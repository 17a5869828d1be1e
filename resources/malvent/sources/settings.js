// The application settings file through the topic "FILE_MANAGEMENT", into the store:
//   "settings"    "app" -> the file's entries, [key, value] pairs as last read or saved
// The page hands its defaults over once per page load (the program keeps what the file already
// holds) and reads the file again whenever the program says it changed.

import { client } from '../core/client.js';
import { store } from '../core/store.js';

const TOPIC = 'FILE_MANAGEMENT';

export const SETTINGS_DEFAULTS = [
    ['ShowMatchProcessInfo', 1],
    ['Meter_ShowSpeaker', 0],
    ['Meter_ShowQuentaID', 0],
    ['ActiveNetworkConnections', ''],
    ['EQBandwidthUnit', 'Q'],
    ['AmbientTemperatureUnit', '\u00b0Celsius'],
    ['DelayUnit', 'ms'],
    ['UpdateDelayView', 0],
    ['NumericKeypadMode', 'Auto'],
    ['IPadPreventSleep', 1],
    ['AnalyticsSettingStatus', 1],
    ['ColorScheme', 'System Mode'],
    ['SaveToDevices', 1],
    ['EventLogNewErrors', 0]
];

let changes = 0; // local changes so far: a read sent before one of them is stale
let defaultsSent = false;

function settingsText(entries) {
    return JSON.stringify({ values: { dataType: 'Map', value: entries } });
}

function entries() {
    const known = store.get('settings', 'app');
    return known || SETTINGS_DEFAULTS;
}

export function settingValue(key) {
    const found = entries().find(entry => entry[0] === key);
    return found ? found[1] : undefined;
}

export function readSettings() {
    const changesAtRequest = changes;
    return client.request(TOPIC, { command: 'GET_APP_SETTINGS' }).then(reply => {
        if (typeof reply.data.appSettings !== 'string' || changesAtRequest !== changes)
            return; // a change since then reads the file again on its own notice
        let parsed;
        try {
            parsed = JSON.parse(reply.data.appSettings);
        } catch (e) {
            console.error('Unreadable application settings', e);
            return;
        }
        const list = parsed && parsed.values && Array.isArray(parsed.values.value) ? parsed.values.value : [];
        store.put('settings', 'app', list.filter(entry => Array.isArray(entry) && entry.length >= 2));
    }, error => console.error('The application settings were not read', error.message));
}

// Saves one setting into the file; resolves with the program's answer.
export function saveSetting(key, value) {
    const updated = entries().map(entry => entry.slice(0, 2));
    const found = updated.find(entry => entry[0] === key);
    if (found)
        found[1] = value;
    else
        updated.push([key, value]);
    ++changes;
    store.put('settings', 'app', updated);
    return client.request(TOPIC, { command: 'SAVE_APP_SETTINGS', appSettings: settingsText(updated) });
}

let started = false;

export function startSettings() {
    if (started)
        return;
    started = true;
    client.onPush(TOPIC, 'APPSETTINGS_FILE_MODIFIED', () => readSettings());
    client.standing(() => {
        client.send(TOPIC, { command: 'SUBSCRIBE_APPSETTINGS_FILE_EVENT' });
        if (!defaultsSent) {
            defaultsSent = true;
            client.send(TOPIC, { command: 'DEFAULT_APP_SETTINGS', appSettings: settingsText(SETTINGS_DEFAULTS) });
        }
        readSettings();
    });
}
