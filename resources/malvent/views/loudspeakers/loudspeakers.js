// <mv-loudspeakers>: the loudspeakers found on the network, sorted by name, with model, label,
// address, firmware version and state as the discovery pushes tell them; each can be asked to
// identify itself, and its details (parameters, network settings) open beside the list.
// Renders from the store's "devices" and "identify"; many hundreds of rows stay cheap because only
// those in sight are in the document (VirtualTable).

import { store } from '../../core/store.js';
import { View } from '../../core/view.js';
import { h, setText, setAttr, text } from '../../core/dom.js';
import { announce, errorText } from '../../core/feedback.js';
import { VirtualTable } from '../../core/virtualtable.js';
import { startDiscovery, locate, stateName, isLocating } from '../../sources/discovery.js';
import { problemsList } from '../../sources/problems.js';
import '../details/details.js';

const IDENTIFY_SECONDS = 10;
const COLUMNS = ['Name', 'Model', 'Label', 'Address', 'Firmware', 'State', 'Actions'];
// With the details open beside the list, the styles hide the label and firmware columns.
const HIDDEN_WITH_DETAILS = 2;
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function stateText(guid, record) {
    const parts = [stateName(record)];
    if (record.deviceState && record.deviceState !== 'Running')
        parts.push(text(record.deviceState));
    if (isLocating(guid))
        parts.push('identifying');
    return parts.join(', ');
}

class LoudspeakersView extends View {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        this.outcomes = new Map(); // guid -> {kind, text} of the last identify asked from this view
        this.selected = '';
        this.filter = '';
        startDiscovery();

        this.count = h('p', { class: 'count', role: 'status' });
        this.problems = problemsList();
        this.search = h('input', { type: 'search', id: 'loudspeakers-find', autocomplete: 'off', spellcheck: 'false',
            oninput: () => { this.filter = this.search.value.trim().toLowerCase(); this.order(); } });
        this.table = new VirtualTable({
            label: 'Loudspeakers',
            columns: COLUMNS,
            makeRow: guid => this.makeRow(guid),
            updateRow: (row, guid) => this.updateRow(row, guid)
        });
        this.empty = h('p', { class: 'hint' }, 'No loudspeakers found yet.');
        this.details = document.createElement('mv-details');
        this.details.hidden = true;
        this.details.addEventListener('close', () => this.choose(''));

        this.appendChild(h('section', { class: 'view loudspeakers-view', 'aria-labelledby': 'loudspeakers-title' },
            h('div', { class: 'view-head' },
                h('h2', { id: 'loudspeakers-title' }, 'Loudspeakers'),
                this.count,
                h('label', { class: 'find', for: 'loudspeakers-find' }, 'Find'), this.search),
            this.problems,
            h('div', { class: 'split' },
                h('div', { class: 'list' }, this.table.element, this.empty),
                this.details)));

        store.watch('devices', changed => this.devicesChanged(changed));
        store.watch('identify', changed => {
            if (this.shown())
                this.table.update(changed);
        });
        this.order();
    }

    // Shown again after another view: everything may have changed.
    render() {
        if (!this.shown())
            return;
        this.order();
        this.table.update(this.table.rendered.keys());
    }

    devicesChanged(changed) {
        if (this.selected && changed.has(this.selected))
            this.followSelected();
        if (!this.shown())
            return;
        // A new, removed or renamed loudspeaker changes the order; anything else only its row.
        const before = this.names || new Map();
        let reorder = false;
        for (const guid of changed) {
            const record = store.get('devices', guid);
            if (!record || before.get(guid) !== text(record.name) || !before.has(guid) || this.filter)
                reorder = true;
        }
        if (reorder)
            this.order();
        else
            this.showCount();
        this.table.update(changed);
    }

    order() {
        const all = store.all('devices');
        this.names = new Map();
        const keys = [];
        for (const [guid, record] of all) {
            this.names.set(guid, text(record.name));
            if (!this.filter || this.matches(record))
                keys.push(guid);
        }
        keys.sort((a, b) => collator.compare(this.names.get(a), this.names.get(b)) || (a < b ? -1 : a > b ? 1 : 0));
        this.table.setKeys(keys);
        this.listed = keys.length;
        this.showCount();
    }

    // How many there are, how many are connected, and how many the box "Find" shows.
    showCount() {
        const all = store.all('devices');
        let connected = 0;
        for (const record of all.values())
            if (record.connected)
                ++connected;
        const total = all.size;
        let words = `${total} ${total === 1 ? 'loudspeaker' : 'loudspeakers'}, ${connected} connected`;
        if (this.filter)
            words += `; ${this.listed} shown`;
        setText(this.count, words);
        this.empty.hidden = total > 0;
    }

    matches(record) {
        return [record.name, record.label, record.model, record.className, record.ip]
            .some(value => text(value).toLowerCase().includes(this.filter));
    }

    makeRow(guid) {
        const identify = h('button', { type: 'button', onclick: () => this.identify(guid) }, 'Identify');
        const details = h('button', { type: 'button', 'aria-expanded': 'false', onclick: () => this.choose(guid) },
            'Details');
        const outcome = h('span', { class: 'outcome' });
        const row = h('tr', { dataset: { guid } },
            h('th', { scope: 'row' }), h('td'), h('td'), h('td'), h('td'), h('td', { class: 'state' }),
            h('td', { class: 'actions' }, identify, details, outcome));
        row.parts = { identify, details, outcome };
        return row;
    }

    updateRow(row, guid) {
        const record = store.get('devices', guid);
        if (!record)
            return;
        const cells = row.cells;
        setText(cells[0], record.name);
        setText(cells[1], record.model || record.className);
        setText(cells[2], record.label);
        setText(cells[3], record.ip);
        setText(cells[4], record.version);
        setText(cells[5], stateText(guid, record));
        setAttr(cells[5], 'data-connected', record.connected ? 'true' : 'false');
        const outcome = this.outcomes.get(guid);
        setAttr(row.parts.outcome, 'data-kind', outcome ? outcome.kind : '');
        setText(row.parts.outcome, outcome ? outcome.text : '');
        const chosen = guid === this.selected;
        if (row.classList.contains('selected') !== chosen)
            row.classList.toggle('selected', chosen);
        setAttr(row.parts.details, 'aria-expanded', chosen ? 'true' : 'false');
    }

    setOutcome(guid, kind, words) {
        this.outcomes.set(guid, { kind, text: words });
        this.table.update([guid]);
    }

    identify(guid) {
        const record = store.get('devices', guid);
        const name = record ? text(record.name) : guid;
        this.setOutcome(guid, 'busy', 'Asking…');
        locate(guid, IDENTIFY_SECONDS).then(() => {
            this.setOutcome(guid, 'ok', `Identifying for ${IDENTIFY_SECONDS} s`);
            announce(`${name} was asked to identify itself`);
        }, error => {
            this.setOutcome(guid, 'error', errorText(error));
            announce(`${name} could not be asked to identify itself: ${errorText(error)}`);
        });
    }

    choose(guid) {
        const previous = this.selected;
        this.selected = guid;
        this.table.update([previous, guid].filter(Boolean));
        this.details.hidden = !guid;
        this.details.guid = guid;
        this.classList.toggle('with-details', !!guid);
        this.table.setShownColumns(guid ? COLUMNS.length - HIDDEN_WITH_DETAILS : COLUMNS.length);
        if (guid) {
            this.table.reveal(guid);
            this.details.focusHeading();
        } else if (previous) {
            const row = this.table.rowFor(previous);
            if (row)
                row.parts.details.focus();
        }
        this.wasConnected = guid ? !!(store.get('devices', guid) || {}).connected : undefined;
    }

    // The chosen loudspeaker's connection is told when it changes.
    followSelected() {
        const record = store.get('devices', this.selected);
        const connected = record ? !!record.connected : false;
        if (connected !== this.wasConnected) {
            this.wasConnected = connected;
            const name = record ? text(record.name) : 'The chosen loudspeaker';
            announce(record ? `${name} is ${connected ? 'connected' : 'not connected'}` : `${name} is gone`);
        }
    }
}

customElements.define('mv-loudspeakers', LoudspeakersView);
