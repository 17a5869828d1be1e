// <mv-meters>: every loudspeaker found on the network with the meters and sensors its model lists
// in the capability library (levels, limiters, temperature, faults), each subscribed and drawn as
// a bar or a text that follows the loudspeaker's pushes; a loudspeaker that is not connected, or
// reports a fault, says so in its state at a glance.

import { store } from '../../core/store.js';
import { View } from '../../core/view.js';
import { h, setText, setAttr } from '../../core/dom.js';
import { startDiscovery, stateName } from '../../sources/discovery.js';
import { watch, paramKey } from '../../sources/parameters.js';
import { startVenueGroups, capabilityLibrary, onVenueGroups } from '../tuning/venuegroups.js';

const MAX_VALUES = 32; // meters and sensors of one model shown; a longer list is cut
// How a value is drawn, by the last part of its path: bars over a range, else its text.
const BARS = [
    { test: /Level/, min: -60, max: 0, unit: 'dBFS', decimals: 1 },
    { test: /Limiter/, min: 0, max: 30, unit: 'dB', decimals: 1 },
    { test: /Thermal Percent/, min: 0, max: 100, unit: '%', decimals: 0 }
];
// Numbers shown as text, rounded.
const NUMBERS = [{ test: /Voltage/, unit: 'V', decimals: 1 }];
const FAULT_PATHS = /^\/Fault\//;

function object(value) {
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

function shortName(path) {
    const parts = path.split('/').filter(Boolean);
    const last = parts[parts.length - 1] || path;
    return /^(Result|Status)$/.test(last) && parts.length > 1 ? `${parts[parts.length - 2]} ${last}` : last;
}

// The meters and sensors of the loudspeaker's model, from the library.
function listsFor(record, library) {
    const amps = object(library.amps);
    let amp = object(amps[record.className]);
    if (!Object.keys(amp).length && record.model) {
        const speaker = Object.values(object(library.speakers)).map(object)
            .find(entry => entry.deviceName === record.model);
        if (speaker)
            amp = object(amps[speaker.ampClassName]);
    }
    const texts = list => (Array.isArray(list) ? list : []).filter(path => typeof path === 'string' && path.startsWith('/'));
    return texts(amp.meterList).concat(texts(amp.sensorList)).slice(0, MAX_VALUES);
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

class MetersView extends View {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        this.rows = new Map();   // guid -> {row, state, values: [{path, bar, key, ...}], stops}
        this.byKey = new Map();  // params key -> the value cell it draws
        startDiscovery();
        startVenueGroups();
        this.count = h('p', { class: 'count' });
        this.body = h('tbody');
        this.appendChild(h('section', { class: 'view meters-view', 'aria-labelledby': 'meters-title' },
            h('div', { class: 'view-head' }, h('h2', { id: 'meters-title' }, 'Meters'), this.count),
            h('div', { class: 'meters-scroller' }, h('table', { class: 'plain meters', 'aria-label': 'Meters' },
                h('thead', {}, h('tr', {}, ['Loudspeaker', 'State', 'Meters and sensors']
                    .map(title => h('th', { scope: 'col' }, title)))),
                this.body))));
        store.watch('devices', () => this.render());
        store.watch('params', changed => this.draw(changed));
        onVenueGroups(() => this.render());
        this.render();
    }

    render() {
        if (!this.shown())
            return;
        const library = capabilityLibrary();
        const devices = Array.from(store.all('devices').values())
            .sort((a, b) => collator.compare(String(a.name || a.guid), String(b.name || b.guid)));
        const seen = new Set();
        const order = [];
        for (const record of devices) {
            seen.add(record.guid);
            let entry = this.rows.get(record.guid);
            if (!entry || (library && !entry.listed))
                entry = this.makeRow(record, library, entry);
            this.showState(entry, record);
            order.push(entry.row);
        }
        for (const [guid, entry] of this.rows)
            if (!seen.has(guid))
                this.dropRow(guid, entry);
        const current = Array.from(this.body.children);
        if (current.length !== order.length || current.some((row, i) => row !== order[i]))
            this.body.replaceChildren(...order);
        const connected = devices.filter(record => record.connected).length;
        setText(this.count, `${devices.length} loudspeakers, ${connected} connected`);
    }

    dropRow(guid, entry) {
        for (const stop of entry.stops)
            stop();
        for (const value of entry.values)
            this.byKey.delete(value.key);
        this.rows.delete(guid);
    }

    makeRow(record, library, old) {
        if (old)
            this.dropRow(record.guid, old);
        const paths = library ? listsFor(record, library) : [];
        const entry = { guid: record.guid, values: [], stops: [], listed: !!library, faults: new Map() };
        entry.name = h('th', { scope: 'row' }, String(record.name || record.guid));
        entry.state = h('td', { class: 'state' });
        const cells = h('div', { class: 'meter-cells' });
        for (const path of paths) {
            const bar = BARS.find(kind => kind.test.test(path));
            const rounded = NUMBERS.find(kind => kind.test.test(path));
            const format = bar || rounded || FAULT_PATHS.test(path) ? 'number' : 'string';
            const label = shortName(path);
            const value = { path, bar, rounded, format, key: paramKey(record.guid, path, format), entry };
            if (bar) {
                value.fill = h('span', { class: 'meter-fill' });
                value.meter = h('span', { class: 'meter', role: 'meter', 'aria-label': label,
                    'aria-valuemin': String(bar.min), 'aria-valuemax': String(bar.max) }, value.fill);
                value.text = h('span', { class: 'meter-text' });
                cells.appendChild(h('span', { class: 'meter-cell', title: path }, h('span', { class: 'meter-label' }, label),
                    value.meter, value.text));
            } else {
                value.text = h('output', { 'aria-label': label });
                cells.appendChild(h('span', { class: 'meter-cell sensor', title: path },
                    h('span', { class: 'meter-label' }, label), value.text));
            }
            entry.values.push(value);
            this.byKey.set(value.key, value);
            entry.stops.push(watch(record.guid, path, format));
        }
        if (!paths.length)
            cells.appendChild(h('span', { class: 'hint' }, library ? 'No meters listed for this model' : 'Reading…'));
        entry.row = h('tr', { dataset: { guid: record.guid } }, entry.name, entry.state, h('td', {}, cells));
        this.rows.set(record.guid, entry);
        for (const value of entry.values)
            this.drawValue(value);
        return entry;
    }

    showState(entry, record) {
        const faults = Array.from(entry.faults.entries()).filter(([, on]) => on).map(([path]) => shortName(path));
        const words = !record.connected ? stateName(record) : faults.length ? `Fault: ${faults.join(', ')}` : 'Connected';
        setText(entry.state, words);
        setAttr(entry.state, 'data-connected', String(!!record.connected && !faults.length));
    }

    draw(changed) {
        if (this.hidden)
            return;
        for (const key of changed) {
            const value = this.byKey.get(key);
            if (value)
                this.drawValue(value);
        }
    }

    drawValue(value) {
        const held = store.get('params', value.key);
        const raw = held && 'value' in held ? held.value : undefined;
        if (value.bar) {
            const number = typeof raw === 'number' ? raw : parseFloat(raw);
            const { min, max, unit, decimals } = value.bar;
            if (!isFinite(number)) {
                setText(value.text, '');
                return;
            }
            const share = Math.max(0, Math.min(1, (number - min) / (max - min)));
            value.fill.style.transform = `scaleX(${share.toFixed(3)})`;
            setAttr(value.meter, 'aria-valuenow', number.toFixed(decimals));
            setText(value.text, `${number.toFixed(decimals)} ${unit}`);
            return;
        }
        if (value.rounded) {
            const number = typeof raw === 'number' ? raw : parseFloat(raw);
            setText(value.text, isFinite(number) ? `${number.toFixed(value.rounded.decimals)} ${value.rounded.unit}`
                : raw === undefined ? '' : String(raw));
        } else if (!FAULT_PATHS.test(value.path)) {
            setText(value.text, raw === undefined ? '' : String(raw));
        } else {
            const number = typeof raw === 'number' ? raw : parseFloat(raw);
            const fault = isFinite(number) && number > 0;
            setText(value.text, raw === undefined ? '' : fault ? 'Fault' : 'OK');
            if (value.entry.faults.get(value.path) !== fault) {
                value.entry.faults.set(value.path, fault);
                const record = store.get('devices', value.entry.guid);
                if (record)
                    this.showState(value.entry, record);
            }
        }
    }
}

customElements.define('mv-meters', MetersView);
