// <mv-presets>: the presets of one device (a loudspeaker or a simulated device), by preset type:
// listed, recalled, stored, added, renamed and deleted through the preset exec commands; and, for
// a simulated device paired with a loudspeaker, its presets sent to the loudspeaker or received
// from it. The device answers only the listing; every other command shows its effect in the
// listing that follows, and the page says so when none shows.

import { store } from '../../core/store.js';
import { View } from '../../core/view.js';
import { h, setText, text, field } from '../../core/dom.js';
import { Outcome } from '../../core/feedback.js';
import { startDiscovery } from '../../sources/discovery.js';
import { startSimulated, sendPresets, goOnline } from '../../sources/simulated.js';
import { PRESET_TYPES, presetsKey, listPresets, runPreset, expect } from '../../sources/presets.js';

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function hasPreset(list, name, group) {
    return list.some(preset => text(preset._name) === name && (!group || text(preset._group) === group));
}

class PresetsView extends View {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        startDiscovery();
        startSimulated();
        this.renaming = '';

        this.device = h('select', { onchange: () => this.chosen() });
        this.type = h('select', { onchange: () => this.chosen() }, PRESET_TYPES.map(type => h('option', { value: type }, type)));
        this.group = h('input', { type: 'text', spellcheck: 'false', autocomplete: 'off',
            onchange: () => this.chosen() });
        this.groupField = field('Scene group', this.group);
        this.listOutcome = new Outcome();
        this.rows = h('tbody');
        this.empty = h('p', { class: 'hint' });
        this.outcome = new Outcome('', () => this.deviceName(this.device.value));
        this.newName = h('input', { type: 'text', spellcheck: 'false', autocomplete: 'off' });
        const addForm = h('form', { novalidate: true, class: 'inline-form' }, field('Preset name', this.newName),
            h('button', { type: 'submit' }, 'Add preset'));
        addForm.addEventListener('submit', event => {
            event.preventDefault();
            this.add();
        });
        this.exchange = this.makeExchange();

        this.appendChild(h('section', { class: 'view presets-view', 'aria-labelledby': 'presets-title' },
            h('div', { class: 'view-head' }, h('h2', { id: 'presets-title' }, 'Presets')),
            h('div', { class: 'chooser' }, field('Device', this.device), field('Preset type', this.type), this.groupField,
                h('button', { type: 'button', onclick: () => this.list() }, 'List presets'), this.listOutcome.element),
            h('table', { class: 'plain', 'aria-label': 'Presets' },
                h('thead', {}, h('tr', {}, ['Name', 'Group', 'Modified', 'Checksum', 'Actions']
                    .map(title => h('th', { scope: 'col' }, title)))),
                this.rows),
            this.empty,
            this.outcome.element,
            addForm,
            this.exchange.element));

        // The devices' news changes the choice of devices (and what is offered for a paired one);
        // only a listing rebuilds the rows, so a name being typed into one stays.
        store.watch('devices', () => this.render(false));
        store.watch('simulated', () => this.render(false));
        store.watch('presets', changed => this.render(changed.has(presetsKey(this.device.value, this.type.value))));
        this.render();
    }

    // The devices to choose from: simulated ones, then loudspeakers, each by name.
    choices() {
        const byName = (a, b) => collator.compare(text(a.name), text(b.name)) || (a.guid < b.guid ? -1 : 1);
        const simulated = Array.from(store.all('simulated').values()).sort(byName)
            .map(device => ({ guid: device.guid, words: `${text(device.name)} (simulated)` }));
        const found = Array.from(store.all('devices').values()).sort(byName)
            .map(record => ({ guid: record.guid, words: `${text(record.name)} (loudspeaker, ${text(record.ip)})` }));
        return simulated.concat(found);
    }

    current() {
        return { guid: this.device.value, type: this.type.value,
            group: this.type.value === 'Scene' ? this.group.value.trim() : '' };
    }

    deviceName(guid) {
        const device = store.get('simulated', guid) || store.get('devices', guid);
        return device ? text(device.name) : guid;
    }

    // Renders the device choice and, when asked (the default), the listing.
    render(rows = true) {
        if (!this.shown())
            return;
        const choices = this.choices();
        const signature = choices.map(choice => `${choice.guid} ${choice.words}`).join('\n');
        if (signature !== this.signature) {
            this.signature = signature;
            const chosen = this.device.value;
            this.device.replaceChildren(h('option', { value: '' }, 'Choose a device'),
                ...choices.map(choice => h('option', { value: choice.guid }, choice.words)));
            this.device.value = choices.some(choice => choice.guid === chosen) ? chosen : '';
            if (this.device.value !== chosen)
                this.chosen();
        }
        this.groupField.hidden = this.type.value !== 'Scene';
        const { guid, type } = this.current();
        const simulated = guid ? store.get('simulated', guid) : null;
        this.exchange.element.hidden = !(simulated && simulated.matched);
        if (rows)
            this.renderRows(guid, type);
    }

    renderRows(guid, type) {
        const listing = guid ? store.get('presets', presetsKey(guid, type)) : null;
        const list = listing && listing.list ? listing.list.slice() : [];
        list.sort((a, b) => collator.compare(text(a._name), text(b._name)));
        const focused = document.activeElement && this.rows.contains(document.activeElement) ?
            { name: document.activeElement.closest('tr').dataset.name, label: document.activeElement.textContent } : null;
        this.rows.replaceChildren(...list.map(preset => this.row(preset)));
        if (focused) {
            const row = Array.from(this.rows.rows).find(candidate => candidate.dataset.name === focused.name);
            const button = row && Array.from(row.querySelectorAll('button')).find(b => b.textContent === focused.label);
            if (button)
                button.focus();
        }
        setText(this.empty, !guid ? 'Choose a device to see its presets.' :
            listing && listing.error ? '' : listing ? `No ${type} presets.` : 'Not listed yet.');
        this.empty.hidden = list.length > 0;
    }

    row(preset) {
        const name = text(preset._name);
        const group = text(preset._group);
        const cells = [h('th', { scope: 'row' }, name), h('td', {}, group), h('td', {}, text(preset._modifiedTime).trim()),
            h('td', { class: 'checksum' }, text(preset._checksum))];
        let actions;
        if (this.renaming === name && this.renameCell && this.renameCell.name === name) {
            actions = this.renameCell.cell; // kept across listings, with what is typed in it
        } else if (this.renaming === name) {
            const input = h('input', { type: 'text', value: name, spellcheck: 'false', autocomplete: 'off' });
            const form = h('form', { novalidate: true, class: 'inline-form' }, field('New name', input),
                h('button', { type: 'submit' }, 'Save name'),
                h('button', { type: 'button', onclick: () => { this.renaming = ''; this.render(); } }, 'Cancel'));
            form.addEventListener('submit', event => {
                event.preventDefault();
                this.rename(preset, input.value.trim());
            });
            actions = h('td', { class: 'actions' }, form);
            this.renameCell = { name, cell: actions };
            window.setTimeout(() => input.focus(), 0);
        } else {
            actions = h('td', { class: 'actions' },
                h('button', { type: 'button', onclick: () => this.recall(preset) }, 'Recall'),
                h('button', { type: 'button', onclick: () => this.store(preset) }, 'Store'),
                h('button', { type: 'button', onclick: () => {
                    this.renaming = name;
                    this.renameCell = null;
                    this.render();
                } }, 'Rename'),
                h('button', { type: 'button', class: 'danger', onclick: () => this.remove(preset) }, 'Delete'));
        }
        return h('tr', { dataset: { name } }, cells, actions);
    }

    chosen() {
        this.renaming = '';
        this.outcome.clear();
        this.render();
        if (this.device.value)
            this.list();
    }

    list() {
        const { guid, type } = this.current();
        if (!guid) {
            this.listOutcome.fail(new Error('Choose a device first'));
            return;
        }
        this.listOutcome.track(listPresets(guid, type), { busy: 'Listing…', done: list =>
            `${list.length} ${type} ${list.length === 1 ? 'preset' : 'presets'}` });
    }

    // Runs a preset command and waits for its effect in the listing. words.unseen, when given, is
    // what to say when the listing cannot show the effect (a store changes values, not names).
    run(word, args, seen, words) {
        const { guid, type, group } = this.current();
        const device = this.deviceName(guid);
        const serial = this.outcome.busy(`${words.busy}…`);
        runPreset(guid, word, Object.assign({ type, group }, args));
        expect(guid, type, seen, words.unseen ? { timeoutMs: 3000 } : {}).then(shown => {
            if (serial !== this.outcome.serial)
                return;
            if (shown)
                this.outcome.ok(words.done);
            else if (words.unseen)
                this.outcome.show('sent', `${words.unseen} ${device}; its preset list shows no change`);
            else
                this.outcome.fail(new Error(`${words.failed}: the preset list of ${device} does not show it ` +
                    '(the device answers preset commands only through its list)'));
        });
    }

    add() {
        const name = this.newName.value.trim();
        if (!this.device.value) {
            this.outcome.fail(new Error('Choose a device first'));
            return;
        }
        if (!name) {
            this.outcome.fail(new Error('Give the preset a name'));
            return;
        }
        const { guid, type, group } = this.current();
        const listing = store.get('presets', presetsKey(guid, type));
        if (listing && listing.list && hasPreset(listing.list, name, group)) {
            this.outcome.fail(new Error(`${name} is already a ${type} preset of ${this.deviceName(guid)}`));
            return;
        }
        this.run('new', { name }, list => hasPreset(list, name, group),
            { busy: `Adding ${name}`, done: `${name} added`, failed: `${name} was not added` });
    }

    store(preset) {
        const name = text(preset._name);
        const before = `${text(preset._checksum)} ${text(preset._modifiedTime)}`;
        this.run('update', { name, group: text(preset._group) || undefined }, list => list.some(entry =>
            text(entry._name) === name && `${text(entry._checksum)} ${text(entry._modifiedTime)}` !== before),
        { busy: `Storing the present values in ${name}`, done: `${name} stored`, unseen: `Store of ${name} sent to` });
    }

    rename(preset, newName) {
        const name = text(preset._name);
        if (!newName) {
            this.outcome.fail(new Error('Give the preset a new name'));
            return;
        }
        this.renaming = '';
        this.run('rename', { name, newName, group: text(preset._group) || undefined },
            list => hasPreset(list, newName) && !hasPreset(list, name),
            { busy: `Renaming ${name}`, done: `${name} renamed ${newName}`, failed: `${name} was not renamed` });
    }

    remove(preset) {
        const name = text(preset._name);
        this.run('delete', { name, group: text(preset._group) || undefined }, list => !hasPreset(list, name),
            { busy: `Deleting ${name}`, done: `${name} deleted`, failed: `${name} was not deleted` });
    }

    recall(preset) {
        const name = text(preset._name);
        const { guid, type, group } = this.current();
        runPreset(guid, 'recall', { type, group: text(preset._group) || group, name });
        // A recall changes values, not the list: the device's values show it.
        this.outcome.ok(`Recall of ${name} sent; the device's values show it`);
    }

    makeExchange() {
        const outcome = new Outcome();
        const send = h('button', { type: 'button' }, 'Send presets to the loudspeaker');
        const receive = h('button', { type: 'button' }, 'Receive presets from the loudspeaker');
        const done = reply => {
            this.list();
            return text(reply.data.message) || 'Done';
        };
        send.addEventListener('click', () => outcome.track(sendPresets(this.device.value), { busy: 'Sending…', done }));
        // Receiving is going online with the loudspeaker's presets taken over.
        receive.addEventListener('click', () =>
            outcome.track(goOnline(this.device.value, true), { busy: 'Going online, receiving…', done }));
        return { element: h('fieldset', { class: 'exchange' }, h('legend', {}, 'Paired loudspeaker'),
            h('p', { class: 'hint' }, 'Receiving takes the device online with the loudspeaker\u2019s presets.'),
            send, receive, outcome.element) };
    }
}

customElements.define('mv-presets', PresetsView);
