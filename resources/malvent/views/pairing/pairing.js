// <mv-pairing>: the program-side (simulated) devices: added by model and deleted, each paired
// with a loudspeaker found on the network or unpaired, taken online (sending its values to the
// loudspeaker or receiving the loudspeaker's) and offline, with the sync-status and fingerprint
// news of each pair; and the fingerprint the program writes into the devices it takes online.
// Renders from the store's "simulated", "devices" and "sync".

import { store } from '../../core/store.js';
import { View } from '../../core/view.js';
import { h, setText, uid, text, field } from '../../core/dom.js';
import { Outcome, announce } from '../../core/feedback.js';
import { startDiscovery } from '../../sources/discovery.js';
import { problemsList } from '../../sources/problems.js';
import {
    startSimulated, MODELS, MAX_ADD, modelName, addSimulated, deleteSimulated, setSimulatedInfo, match, unmatch,
    goOnline, goOffline, checkSync, setFingerprint
} from '../../sources/simulated.js';

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function time(at) {
    return new Date(at).toLocaleTimeString();
}

// The words for a pair's synchronisation news.
export function syncText(entry) {
    if (!entry)
        return '';
    const parts = [];
    if (entry.news && entry.news.kind === 'SYNC_STATUS')
        parts.push(`Values sent ${time(entry.news.at)}`);
    else if (entry.news && entry.news.kind === 'FINGERPRINT')
        parts.push(`Fingerprint conflict ${time(entry.news.at)}: taken offline`);
    if (entry.needsSync !== undefined)
        parts.push(entry.needsSync ? 'needs sync' : 'in sync');
    const words = parts.join('; ');
    return words.charAt(0).toUpperCase() + words.slice(1);
}

class PairingView extends View {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        this.selected = '';
        startDiscovery();
        startSimulated();

        this.addForm = this.makeAddForm();
        this.rows = h('tbody');
        this.empty = h('p', { class: 'hint' }, 'No simulated devices yet.');
        this.panel = h('div', { class: 'pair-panel' });
        this.panel.hidden = true;
        this.deleteAll = this.makeDeleteAll();
        this.fingerprint = this.makeFingerprintForm();
        this.problems = problemsList();

        this.appendChild(h('section', { class: 'view pairing-view', 'aria-labelledby': 'pairing-title' },
            h('div', { class: 'view-head' }, h('h2', { id: 'pairing-title' }, 'Pairing')),
            this.problems,
            h('div', { class: 'split' },
                h('div', { class: 'list' },
                    this.addForm.element,
                    h('table', { class: 'plain', 'aria-label': 'Simulated devices' },
                        h('thead', {}, h('tr', {}, ['Name', 'Model', 'Label', 'Paired with', 'Online', 'Sync', 'Actions']
                            .map(title => h('th', { scope: 'col' }, title)))),
                        this.rows),
                    this.empty, this.deleteAll.element, this.fingerprint),
                this.panel)));

        const render = () => this.render();
        store.watch('simulated', render);
        store.watch('devices', render);
        store.watch('sync', render);
        this.render();
    }

    makeAddForm() {
        const model = h('select', {}, MODELS.map(entry =>
            h('option', { value: entry.className }, `${entry.model} (${entry.className})`)));
        const name = h('input', { type: 'text', value: 'Speaker', spellcheck: 'false', autocomplete: 'off' });
        const count = h('input', { type: 'number', min: '1', max: String(MAX_ADD), step: '1', value: '1' });
        const outcome = new Outcome();
        const form = h('form', { novalidate: true, class: 'add-form' },
            h('fieldset', {}, h('legend', {}, 'Add simulated devices'),
                field('Model', model), field('Name', name), field('Count', count),
                h('button', { type: 'submit' }, 'Add'), outcome.element));
        form.addEventListener('submit', event => {
            event.preventDefault();
            const base = name.value.trim();
            const howMany = Number(count.value);
            if (!base) {
                outcome.fail(new Error('Give the devices a name'));
                return;
            }
            if (!Number.isInteger(howMany) || howMany < 1 || howMany > MAX_ADD) {
                outcome.fail(new Error(`Add from 1 to ${MAX_ADD} devices at a time`));
                return;
            }
            const names = howMany === 1 ? [base] : Array.from({ length: howMany }, (_, i) => `${base} ${i + 1}`);
            outcome.track(addSimulated(model.value, names), {
                busy: `Adding ${howMany === 1 ? base : `${howMany} devices`}…`,
                done: reply => {
                    const words = text(reply.data.message) || 'Added';
                    return reply.status === 206 ? `${words}: ${(reply.data.failedGuids || []).length} failed` : words;
                }
            });
        });
        return { element: form };
    }

    makeDeleteAll() {
        const outcome = new Outcome();
        const confirm = h('span', { class: 'confirm' });
        confirm.hidden = true;
        const ask = h('button', { type: 'button', class: 'danger' }, 'Delete all simulated devices');
        const yes = h('button', { type: 'button', class: 'danger' }, 'Delete them');
        const no = h('button', { type: 'button' }, 'Keep them');
        confirm.append(h('span', { class: 'confirm-question' }, ''), yes, no);
        ask.addEventListener('click', () => {
            const count = store.all('simulated').size;
            if (!count)
                return;
            setText(confirm.firstChild, `Delete all ${count}?`);
            confirm.hidden = false;
            yes.focus();
        });
        no.addEventListener('click', () => {
            confirm.hidden = true;
            ask.focus();
        });
        yes.addEventListener('click', () => {
            confirm.hidden = true;
            const devices = Array.from(store.all('simulated').values());
            outcome.track(deleteSimulated(devices), { busy: 'Deleting…', done: reply => text(reply.data.message) });
            this.select('');
        });
        return { element: h('div', { class: 'delete-all' }, ask, confirm, outcome.element) };
    }

    makeFingerprintForm() {
        const input = h('input', { type: 'text', spellcheck: 'false', autocomplete: 'off' });
        const outcome = new Outcome();
        const form = h('form', { novalidate: true, class: 'fingerprint-form' },
            h('fieldset', {}, h('legend', {}, 'Program fingerprint'),
                h('p', { class: 'hint' }, 'Written into each loudspeaker that goes online; a loudspeaker that ' +
                    'holds another one is taken offline as a conflict.'),
                field('Fingerprint', input), h('button', { type: 'submit' }, 'Set fingerprint'), outcome.element));
        form.addEventListener('submit', event => {
            event.preventDefault();
            outcome.track(setFingerprint(input.value), { busy: 'Setting…', done: reply => text(reply.data.message).trim() });
        });
        return form;
    }

    ordered() {
        return Array.from(store.all('simulated').values())
            .sort((a, b) => collator.compare(text(a.name), text(b.name)) || (a.guid < b.guid ? -1 : 1));
    }

    loudspeakerName(guid) {
        const record = store.get('devices', guid);
        return record ? text(record.name) : guid;
    }

    render() {
        if (!this.shown())
            return;
        const devices = this.ordered();
        this.firstRender = !this.seenNews;
        this.seenNews = this.seenNews || new Map();
        this.rowFor = this.rowFor || new Map();
        const present = new Set(devices.map(device => device.guid));
        for (const [guid, row] of this.rowFor)
            if (!present.has(guid)) {
                row.remove();
                this.rowFor.delete(guid);
            }
        let before = null;
        for (const device of devices) {
            let row = this.rowFor.get(device.guid);
            if (!row) {
                row = this.makeRow(device.guid);
                this.rowFor.set(device.guid, row);
            }
            this.updateRow(row, device);
            this.announceNews(device);
            const next = before ? before.nextSibling : this.rows.firstChild;
            if (next !== row)
                this.rows.insertBefore(row, next);
            before = row;
        }
        this.empty.hidden = devices.length > 0;
        this.deleteAll.element.hidden = devices.length === 0;
        if (this.selected && !store.get('simulated', this.selected))
            this.select('');
        else
            this.renderPanel();
    }

    // A pair's sync-status and fingerprint news is announced as it comes.
    announceNews(device) {
        const news = (store.get('sync', device.guid) || {}).news;
        if (!news || this.seenNews.get(device.guid) === news)
            return;
        this.seenNews.set(device.guid, news);
        if (this.firstRender)
            return; // what was known before the view was shown is not news
        const loudspeaker = this.loudspeakerName(news.record.guid);
        announce(news.kind === 'SYNC_STATUS' ? `${text(device.name)}: values sent to ${loudspeaker}` :
            `${text(device.name)}: fingerprint conflict with ${loudspeaker}, taken offline`);
    }

    makeRow(guid) {
        const manage = h('button', { type: 'button', 'aria-expanded': 'false',
            onclick: () => this.select(guid === this.selected ? '' : guid) }, 'Manage');
        const row = h('tr', { dataset: { guid } }, h('th', { scope: 'row' }), h('td'), h('td'), h('td'), h('td'),
            h('td', { class: 'sync' }), h('td', { class: 'actions' }, manage));
        row.manage = manage;
        return row;
    }

    updateRow(row, device) {
        const cells = row.cells;
        setText(cells[0], device.name);
        setText(cells[1], modelName(device.className));
        setText(cells[2], device.label);
        setText(cells[3], device.matched ? this.loudspeakerName(device.matchedGuid) : 'Not paired');
        setText(cells[4], device.online ? 'Online' : 'Offline');
        setText(cells[5], syncText(store.get('sync', device.guid)));
        const chosen = device.guid === this.selected;
        row.classList.toggle('selected', chosen);
        row.manage.setAttribute('aria-expanded', chosen ? 'true' : 'false');
    }

    select(guid) {
        if (guid !== this.selected) {
            this.selected = guid;
            this.panelFor = '';
        }
        this.panel.hidden = !guid;
        this.render();
    }

    // The chosen device's actions; built once per device, its states brought up to date after.
    renderPanel() {
        const device = this.selected ? store.get('simulated', this.selected) : null;
        if (!device)
            return;
        if (this.panelFor !== device.guid)
            this.buildPanel(device);
        const parts = this.parts;
        setText(parts.title, text(device.name));
        setText(parts.state, `${device.matched ? `Paired with ${this.loudspeakerName(device.matchedGuid)}` : 'Not paired'}, ` +
            `${device.online ? 'online' : 'offline'}${syncText(store.get('sync', device.guid)) ?
                `; ${syncText(store.get('sync', device.guid))}` : ''}`);
        parts.matchBox.hidden = device.matched;
        parts.pairedBox.hidden = !device.matched;
        parts.online.disabled = device.online;
        parts.offline.disabled = !device.online;
        // Loudspeakers that no other simulated device is paired with.
        const taken = new Set(Array.from(store.all('simulated').values()).filter(other => other.matched)
            .map(other => other.matchedGuid));
        const choices = Array.from(store.all('devices').values()).filter(record => !taken.has(record.guid))
            .sort((a, b) => collator.compare(text(a.name), text(b.name)));
        const signature = choices.map(record => `${record.guid} ${text(record.name)} ${text(record.ip)}`).join('\n');
        if (signature !== parts.choices) {
            parts.choices = signature;
            const chosen = parts.loudspeaker.value;
            parts.loudspeaker.replaceChildren(...choices.map(record =>
                h('option', { value: record.guid }, `${text(record.name)} (${text(record.ip)})`)));
            if (choices.some(record => record.guid === chosen))
                parts.loudspeaker.value = chosen;
        }
        parts.pair.disabled = choices.length === 0;
    }

    buildPanel(device) {
        this.panelFor = device.guid;
        const guid = device.guid;
        const name = () => text((store.get('simulated', guid) || {}).name);
        const outcome = new Outcome('', name);
        const run = (promise, busy) => outcome.track(promise, {
            busy, done: reply => {
                const words = text(reply.data.message) || 'Done';
                return reply.data.error ? `${words} (${reply.data.error})` : words;
            }
        });
        const title = h('h3', { tabindex: '-1' });
        const state = h('p', { class: 'pair-state', role: 'status' });
        const loudspeaker = h('select');
        const sendOnPair = h('input', { type: 'checkbox' });
        const sendId = uid('pair');
        sendOnPair.id = sendId;
        const pair = h('button', { type: 'button' }, 'Pair');
        pair.addEventListener('click', () => {
            if (!loudspeaker.value)
                return;
            run(match(guid, loudspeaker.value, sendOnPair.checked), 'Pairing…');
        });
        const matchBox = h('div', { class: 'match' }, field('Loudspeaker', loudspeaker),
            h('div', { class: 'field check' }, sendOnPair, h('label', { for: sendId }, 'Send its values on pairing')), pair);
        const unpair = h('button', { type: 'button' }, 'Unpair');
        unpair.addEventListener('click', () => run(unmatch(guid), 'Unpairing…'));
        const direction = `direction-${guid}`;
        const sendChoice = h('input', { type: 'radio', name: direction, value: 'send', checked: true, id: uid('dir') });
        const receiveChoice = h('input', { type: 'radio', name: direction, value: 'receive', id: uid('dir') });
        const online = h('button', { type: 'button' }, 'Go online');
        online.addEventListener('click', () => run(goOnline(guid, receiveChoice.checked), 'Going online…'));
        const offline = h('button', { type: 'button' }, 'Go offline');
        offline.addEventListener('click', () => run(goOffline(guid), 'Going offline…'));
        const check = h('button', { type: 'button' }, 'Check sync');
        check.addEventListener('click', () => outcome.track(checkSync(guid), {
            busy: 'Asking…', done: reply => (reply.data.needsSync ? 'Needs sync' : 'In sync')
        }));
        const pairedBox = h('div', { class: 'paired' },
            h('fieldset', { class: 'direction' }, h('legend', {}, 'When going online'),
                h('div', { class: 'field check' }, sendChoice,
                    h('label', { for: sendChoice.id }, 'Send these values to the loudspeaker')),
                h('div', { class: 'field check' }, receiveChoice,
                    h('label', { for: receiveChoice.id }, "Take the loudspeaker's values"))),
            online, offline, check, unpair);

        const current = store.get('simulated', guid) || {};
        const info = {};
        const infoFields = ['name', 'label', 'location', 'container'].map(key => {
            info[key] = h('input', { type: 'text', value: text(current[key]), spellcheck: 'false', autocomplete: 'off' });
            return field(key[0].toUpperCase() + key.slice(1), info[key]);
        });
        const infoForm = h('form', { novalidate: true, class: 'info-form' },
            h('fieldset', {}, h('legend', {}, 'Identity'), infoFields, h('button', { type: 'submit' }, 'Save identity')));
        infoForm.addEventListener('submit', event => {
            event.preventDefault();
            const changes = {};
            for (const key of Object.keys(info))
                changes[key] = info[key].value;
            run(setSimulatedInfo(guid, changes), 'Saving…');
        });
        const remove = h('button', { type: 'button', class: 'danger' }, 'Delete');
        remove.addEventListener('click', () => {
            const now = store.get('simulated', guid) || { guid, name: '' };
            run(deleteSimulated([now]), 'Deleting…');
        });
        const close = h('button', { type: 'button' }, 'Close');
        close.addEventListener('click', () => this.select(''));

        const labelId = uid('panel');
        title.id = labelId;
        this.panel.replaceChildren(h('section', { 'aria-labelledby': labelId },
            h('div', { class: 'details-head' }, title, close), state, matchBox, pairedBox, outcome.element, infoForm,
            h('div', { class: 'panel-end' }, remove)));
        this.parts = { title, state, matchBox, pairedBox, loudspeaker, pair, online, offline };
        title.focus();
    }
}

customElements.define('mv-pairing', PairingView);
