// <mv-meters>: every loudspeaker found on the network with the meters and sensors its model lists
// in the capability library (levels, limiters, temperature, faults), each subscribed and drawn as
// a bar or a text that follows the loudspeaker's pushes; a loudspeaker that is not connected, or
// reports a fault, says so in its state at a glance. Only the rows in sight are in the document
// and drawn: the values of the others are kept in the store and drawn once they scroll into sight.

import { store } from '../../core/store.js';
import { View } from '../../core/view.js';
import { h, setText, setAttr } from '../../core/dom.js';
import { VirtualTable } from '../../core/virtualtable.js';
import { startDiscovery, stateName } from '../../sources/discovery.js';
import { watch, paramKey } from '../../sources/parameters.js';
import { startVenueGroups, capabilityLibrary, onVenueGroups } from '../tuning/venuegroups.js';
import { listsFor, shortName, isFault, FAULT_PATHS } from './modellists.js';

// How a value is drawn, by the last part of its path: bars over a range, else its text.
const BARS = [
    { test: /Level/, min: -60, max: 0, unit: 'dBFS', decimals: 1 },
    { test: /Limiter/, min: 0, max: 30, unit: 'dB', decimals: 1 },
    { test: /Thermal Percent/, min: 0, max: 100, unit: '%', decimals: 0 }
];
// Numbers shown as text, rounded.
const NUMBERS = [{ test: /Voltage/, unit: 'V', decimals: 1 }];

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function numberOf(raw) {
    return typeof raw === 'number' ? raw : parseFloat(raw);
}

class MetersView extends View {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        // guid -> {listed, values: [{path, bar, rounded, format, key, label}], stops}: what each
        // loudspeaker is subscribed to, whether its row is in the document or not
        this.followed = new Map();
        this.byKey = new Map(); // params key -> the guid whose value it is
        this.cells = new WeakMap(); // tr -> {state, values: [{fill, meter, text}]}
        startDiscovery();
        startVenueGroups();
        this.count = h('p', { class: 'count' });
        this.table = new VirtualTable({
            label: 'Meters',
            columns: ['Loudspeaker', 'State', 'Meters and sensors'],
            makeRow: guid => this.makeRow(guid),
            updateRow: (row, guid) => this.drawRow(row, guid)
        });
        this.table.table.classList.add('meters');
        this.table.element.classList.add('meters-scroller');
        this.appendChild(h('section', { class: 'view meters-view', 'aria-labelledby': 'meters-title' },
            h('div', { class: 'view-head' }, h('h2', { id: 'meters-title' }, 'Meters'), this.count),
            this.table.element));
        store.watch('devices', changed => this.devicesChanged(changed));
        store.watch('params', changed => this.draw(changed));
        onVenueGroups(() => this.render());
        this.render();
    }

    devicesChanged(changed) {
        this.render();
        if (!this.hidden)
            this.table.update(changed);
    }

    render() {
        if (!this.shown())
            return;
        const library = capabilityLibrary();
        const devices = Array.from(store.all('devices').values())
            .sort((a, b) => collator.compare(String(a.name || a.guid), String(b.name || b.guid)));
        const keys = [];
        let connected = 0;
        for (const record of devices) {
            keys.push(record.guid);
            connected += record.connected ? 1 : 0;
            const entry = this.followed.get(record.guid);
            if (!entry || (library && !entry.listed))
                this.follow(record, library);
        }
        const seen = new Set(keys);
        for (const guid of Array.from(this.followed.keys()))
            if (!seen.has(guid))
                this.unfollow(guid);
        if (keys.length !== this.table.keys.length || keys.some((key, i) => key !== this.table.keys[i]))
            this.table.setKeys(keys);
        setText(this.count, `${devices.length} loudspeakers, ${connected} connected`);
    }

    unfollow(guid) {
        const entry = this.followed.get(guid);
        for (const stop of entry.stops)
            stop();
        for (const value of entry.values)
            this.byKey.delete(value.key);
        this.followed.delete(guid);
    }

    // Every value the model lists is subscribed, in sight or not, so a row shows its latest values
    // the moment it scrolls into sight.
    follow(record, library) {
        if (this.followed.has(record.guid))
            this.unfollow(record.guid);
        const paths = library ? listsFor(record, library) : [];
        const entry = { listed: !!library, values: [], stops: [] };
        for (const path of paths) {
            const bar = BARS.find(kind => kind.test.test(path));
            const rounded = NUMBERS.find(kind => kind.test.test(path));
            const format = bar || rounded || FAULT_PATHS.test(path) ? 'number' : 'string';
            const value = { path, bar, rounded, format, key: paramKey(record.guid, path, format), label: shortName(path) };
            entry.values.push(value);
            this.byKey.set(value.key, record.guid);
            entry.stops.push(watch(record.guid, path, format));
        }
        this.followed.set(record.guid, entry);
        // A row in sight built before the library was read is built again with its values.
        const row = this.table.rowFor(record.guid);
        if (row && this.cells.has(row) && this.cells.get(row).listed !== entry.listed)
            this.rebuild(row, record.guid);
    }

    makeRow(guid) {
        const row = h('tr', { dataset: { guid } });
        this.rebuild(row, guid);
        return row;
    }

    rebuild(row, guid) {
        const entry = this.followed.get(guid) || { listed: false, values: [] };
        const record = store.get('devices', guid) || {};
        const state = h('td', { class: 'state' });
        const cells = h('div', { class: 'meter-cells' });
        const drawn = [];
        for (const value of entry.values) {
            const parts = {};
            if (value.bar) {
                parts.fill = h('span', { class: 'meter-fill' });
                parts.meter = h('span', { class: 'meter', role: 'meter', 'aria-label': value.label,
                    'aria-valuemin': String(value.bar.min), 'aria-valuemax': String(value.bar.max) }, parts.fill);
                parts.text = h('span', { class: 'meter-text' });
                cells.appendChild(h('span', { class: 'meter-cell', title: value.path },
                    h('span', { class: 'meter-label' }, value.label), parts.meter, parts.text));
            } else {
                parts.text = h('output', { 'aria-label': value.label });
                cells.appendChild(h('span', { class: 'meter-cell sensor', title: value.path },
                    h('span', { class: 'meter-label' }, value.label), parts.text));
            }
            drawn.push(parts);
        }
        if (!entry.values.length)
            cells.appendChild(h('span', { class: 'hint' }, entry.listed ? 'No meters listed for this model' : 'Reading…'));
        row.replaceChildren(h('th', { scope: 'row' }, String(record.name || guid)), state, h('td', {}, cells));
        this.cells.set(row, { state, drawn, listed: entry.listed, name: row.firstChild });
        this.drawRow(row, guid);
    }

    // Values changed: only the rows in sight are drawn.
    draw(changed) {
        if (this.hidden)
            return;
        const guids = new Set();
        for (const key of changed) {
            const guid = this.byKey.get(key);
            if (guid)
                guids.add(guid);
        }
        if (guids.size)
            this.table.update(guids);
    }

    drawRow(row, guid) {
        const parts = this.cells.get(row);
        const entry = this.followed.get(guid);
        const record = store.get('devices', guid);
        if (!parts || !record)
            return;
        setText(parts.name, String(record.name || guid));
        const faults = [];
        (entry ? entry.values : []).forEach((value, i) => {
            const held = store.get('params', value.key);
            const raw = held && 'value' in held ? held.value : undefined;
            if (FAULT_PATHS.test(value.path) && isFault(raw))
                faults.push(value.label);
            if (parts.drawn[i])
                drawValue(value, parts.drawn[i], raw);
        });
        const words = !record.connected ? stateName(record) : faults.length ? `Fault: ${faults.join(', ')}` : 'Connected';
        setText(parts.state, words);
        setAttr(parts.state, 'data-connected', String(!!record.connected && !faults.length));
    }
}

function drawValue(value, parts, raw) {
    if (value.bar) {
        const number = numberOf(raw);
        const { min, max, unit, decimals } = value.bar;
        if (!isFinite(number)) {
            setText(parts.text, '');
            return;
        }
        const share = Math.max(0, Math.min(1, (number - min) / (max - min)));
        const transform = `scaleX(${share.toFixed(3)})`;
        if (parts.fill.style.transform !== transform)
            parts.fill.style.transform = transform;
        setAttr(parts.meter, 'aria-valuenow', number.toFixed(decimals));
        setText(parts.text, `${number.toFixed(decimals)} ${unit}`);
        return;
    }
    if (value.rounded) {
        const number = numberOf(raw);
        setText(parts.text, isFinite(number) ? `${number.toFixed(value.rounded.decimals)} ${value.rounded.unit}`
            : raw === undefined ? '' : String(raw));
    } else if (!FAULT_PATHS.test(value.path)) {
        setText(parts.text, raw === undefined ? '' : String(raw));
    } else {
        setText(parts.text, raw === undefined ? '' : isFault(raw) ? 'Fault' : 'OK');
    }
}

customElements.define('mv-meters', MetersView);
