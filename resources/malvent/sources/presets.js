// A device's presets through the preset exec commands of the topic "PARAMETER", into the store:
//   "presets"     presetsKey(guid, type) -> {list, at}: the last listing ("_type", "_name",
//                 "_group", "_checksum", "_modifiedTime" per preset), or {error, at}
//
// Only the listing answers; "new", "update", "recall", "rename" and "delete" are carried out, or
// refused, without a word: their effect shows in the next listing (see expect).

import { client } from '../core/client.js';
import { store } from '../core/store.js';
import { errorText } from '../core/feedback.js';

const TOPIC = 'PARAMETER';
export const PRESET_TYPES = ['Local', 'Speaker', 'Scene', 'System'];

export function presetsKey(guid, type) {
    return `${guid}\n${type}`;
}

function args(map) {
    return Object.entries(map).filter(([, value]) => value !== undefined && value !== '')
        .map(([key, value]) => ({ key, value: String(value) }));
}

export function listPresets(guid, type) {
    const key = presetsKey(guid, type);
    return client.request(TOPIC, { command: 'EXEC_PARAMETER', idInfo: { deviceGuid: guid }, execCommand: 'list',
        args: args({ presetType: type }) }).then(reply => {
        const list = Array.isArray(reply.data.presetList) ? reply.data.presetList : [];
        store.put('presets', key, { list, at: Date.now() });
        return list;
    }, error => {
        store.put('presets', key, { error: errorText(error), at: Date.now() });
        throw error;
    });
}

// word: "new", "update", "recall", "rename" or "delete"
export function runPreset(guid, word, { type, name, group, newName }) {
    client.send(TOPIC, { command: 'EXEC_PARAMETER', idInfo: { deviceGuid: guid }, execCommand: word,
        args: args({ presetType: type, presetName: name, groupName: group, presetNewName: newName }) });
}

// Lists until the listing satisfies `seen` or the time is up; resolves with whether it did.
export function expect(guid, type, seen, { timeoutMs = 8000, everyMs = 400 } = {}) {
    const deadline = Date.now() + timeoutMs;
    return new Promise(resolve => {
        const look = () => {
            listPresets(guid, type).then(list => {
                if (seen(list))
                    resolve(true);
                else if (Date.now() >= deadline)
                    resolve(false);
                else
                    window.setTimeout(look, everyMs);
            }, () => {
                if (Date.now() >= deadline)
                    resolve(false);
                else
                    window.setTimeout(look, everyMs);
            });
        };
        look();
    });
}
