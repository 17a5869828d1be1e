// <mv-eq>: the EQ bands of one group (the venue, a system group, a position or a user group) as
// the program's EQ structure push describes them, by type (PEQ, HPF, LPF). The push lists the
// group's free bands with its allocated ones alike; a band in use is one whose loudspeakers' band
// is active (its "active" action group), and only those are shown: a band allocated and freed, its gain, frequency, Q, type and enable set on its action groups, copied, pasted onto
// another band or as a new one, reset; bands a parent group holds shown read-only, with that
// group's name. Above them, the response of the group's bands drawn from their values, and which
// of the group's loudspeakers are offline or in fault.

import { client } from '../../core/client.js';
import { store } from '../../core/store.js';
import { View } from '../../core/view.js';
import { h, setText, setAttr, field } from '../../core/dom.js';
import { Outcome } from '../../core/feedback.js';
import { paramKey, watch } from '../../sources/parameters.js';
import { GroupControl, SET_TIMEOUT_MS } from '../tuning/groupcontrol.js';
import { ACTION_GROUPS, startVenueGroups, venueGroups, onVenueGroups } from '../tuning/venuegroups.js';
import { startGroupHealth, groupHealth, showHealthIn, onGroupHealth } from '../tuning/grouphealth.js';
import { curvePoints, peakOf, responseDb, LOWEST_HZ, HIGHEST_HZ } from './curve.js';

const TOPIC = 'VENUE_STRUCTURE';
const LEVELS = { venue: 'Venue', systemgroup: 'SystemGroup', position: 'Position', usergroup: 'UserGroup' };
const VENUE_GROUP = 'VENUE_GUID';
const BAND_TYPES = ['PEQ', 'HPF', 'LPF'];
const MAX_BANDS = 64; // of one type, far above what a loudspeaker offers; more pushed are not shown
const PEQ_TYPES = ['Bell', 'Variable Low Shelf', 'Variable High Shelf'];
const ENABLE = { kind: 'switch', format: 'number', off: '0', on: '1', offWord: 'Bypassed', onWord: 'Enabled' };
const LAWS = {
    gain_Number: { label: 'Gain', law: { kind: 'number', format: 'number', min: -24, max: 24, step: 0.1, unit: 'dB' } },
    frequency_Number: { label: 'Frequency',
        law: { kind: 'number', format: 'number', min: 20, max: 20000, step: 1, unit: 'Hz' } },
    q_Number: { label: 'Q', law: { kind: 'number', format: 'number', min: 0.1, max: 32, step: 0.01, unit: '' } },
    type_String: { label: 'Type', law: { kind: 'list', format: 'string', options: PEQ_TYPES } },
    enable_Number: { label: 'Enable', law: ENABLE }
};
const SHOWN = { PEQ: ['gain_Number', 'frequency_Number', 'q_Number', 'type_String', 'enable_Number'],
    HPF: ['frequency_Number', 'enable_Number'], LPF: ['frequency_Number', 'enable_Number'] };
const CURVE_POINTS = 241;
const CURVE_DB = 24;
const WIDTH = 800, HEIGHT = 220;

function object(value) {
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

function groupIdOf(group) {
    return group.kind === 'venue' ? VENUE_GROUP : group.id;
}

function number(path) {
    const held = path ? store.get('params', paramKey(ACTION_GROUPS, path, 'number')) : null;
    const value = held ? parseFloat(held.value) : NaN;
    return isFinite(value) ? value : NaN;
}

function text(path) {
    const held = path ? store.get('params', paramKey(ACTION_GROUPS, path, 'string')) : null;
    return held && 'value' in held ? String(held.value) : '';
}

function kiloHertz(hz) {
    return hz >= 1000 ? `${(hz / 1000).toFixed(hz >= 10000 ? 1 : 2)} kHz` : `${Math.round(hz)} Hz`;
}

class EqView extends View {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        startVenueGroups();
        startGroupHealth();
        this.groupId = '';
        this.level = '';
        this.bandPanels = new Map(); // "type vb json" -> {element, controls}
        this.activeWatches = new Map(); // active_Number path -> stop
        this.chooser = h('select', { onchange: () => this.choose(this.chooser.value) });
        this.outcome = new Outcome('', () => `EQ of ${this.groupName()}`);
        this.svg = svg('svg', { class: 'eq-curve', viewBox: `0 0 ${WIDTH} ${HEIGHT}`, role: 'img',
            'aria-label': 'Response curve: flat', preserveAspectRatio: 'none' });
        for (const hz of [100, 1000, 10000]) {
            const x = xOf(hz);
            this.svg.appendChild(svg('line', { class: 'eq-grid', x1: x, x2: x, y1: 0, y2: HEIGHT }));
        }
        this.svg.appendChild(svg('line', { class: 'eq-grid zero', x1: 0, x2: WIDTH, y1: HEIGHT / 2, y2: HEIGHT / 2 }));
        this.line = svg('path', { class: 'eq-curve-line', d: '' });
        this.svg.appendChild(this.line);
        this.peak = h('p', { class: 'hint eq-peak' });
        this.bands = h('div', { class: 'eq-bands' });
        this.empty = h('p', { class: 'hint' });
        this.health = h('p', { class: 'group-health', role: 'status', 'aria-label': 'Loudspeakers of the group' });
        const adds = BAND_TYPES.map(type => h('button', { type: 'button', onclick: () => this.allocate(type) },
            `Add ${type} band`));
        this.appendChild(h('section', { class: 'view eq-view', 'aria-labelledby': 'eq-title' },
            h('div', { class: 'view-head' }, h('h2', { id: 'eq-title' }, 'EQ')),
            h('div', { class: 'chooser' }, field('Group', this.chooser), ...adds,
                h('button', { type: 'button', onclick: () => this.groupCommand('EQ_PASTE_AS_NEW', 'Pasted as a new band') },
                    'Paste as new band'),
                h('button', { type: 'button', onclick: () => this.groupCommand('EQ_COPY_GROUP', 'Copied every band') },
                    'Copy all bands'),
                h('button', { type: 'button', onclick: () => this.groupCommand('EQ_PASTE_ALL', 'Pasted every band') },
                    'Paste all bands'),
                h('button', { type: 'button', class: 'danger',
                    onclick: () => this.groupCommand('EQ_RESET_GROUP', 'Every band reset') }, 'Reset all bands')),
            this.health,
            this.outcome.element,
            h('figure', { class: 'eq-figure' }, this.svg, h('figcaption', {}, this.peak)),
            this.empty,
            this.bands));
        client.onPush('EQ_STRUCTURE', 'STRUCTURE_CHANGE', data => {
            if (typeof data.groupID === 'string' && data.groupID.length <= 200)
                store.put('eqStructure', data.groupID, object(data.structure));
        });
        client.standing(() => this.subscribe());
        store.watch('eqStructure', changed => {
            if (changed.has(this.groupId))
                this.render();
        });
        store.watch('params', changed => {
            for (const key of changed)
                if (this.activeKeys && this.activeKeys.has(key)) {
                    this.render();
                    return;
                }
            this.drawCurve();
        });
        onVenueGroups(() => this.fillChooser());
        onGroupHealth(() => this.showHealth());
        this.fillChooser();
    }

    showHealth() {
        if (this.hidden)
            return;
        const chosen = this.chooser.value;
        const group = venueGroups().find(entry => `${LEVELS[entry.kind]}\n${groupIdOf(entry)}` === chosen);
        showHealthIn(this.health, group ? groupHealth(group) : { speakers: 0, paired: 0, problems: [] });
    }

    groupName() {
        const option = this.chooser.selectedOptions[0];
        return option ? option.textContent : 'the group';
    }

    fillChooser() {
        const groups = venueGroups();
        const values = groups.map(group => `${LEVELS[group.kind]}\n${groupIdOf(group)}`);
        const current = Array.from(this.chooser.options).map(option => option.value);
        if (JSON.stringify(values) !== JSON.stringify(current) ||
            groups.some((group, i) => this.chooser.options[i].textContent !== this.chooserText(group))) {
            const chosen = this.chooser.value;
            this.chooser.replaceChildren(...groups.map((group, i) =>
                h('option', { value: values[i] }, this.chooserText(group))));
            this.chooser.value = values.includes(chosen) ? chosen : values[0];
        }
        this.choose(this.chooser.value);
    }

    chooserText(group) {
        return group.kind === 'venue' ? 'Venue' : group.parent ? `${group.name} (in ${group.parent})` : group.name;
    }

    choose(value) {
        const [level, groupId] = String(value || '').split('\n');
        if (!groupId || (groupId === this.groupId && level === this.level))
            return;
        if (this.groupId)
            client.send(TOPIC, { command: 'UNSUBSCRIBE_FROM_EQ_STRUCTURE', groupID: this.groupId });
        this.groupId = groupId;
        this.level = level;
        this.outcome.clear();
        this.subscribe();
        this.render();
    }

    subscribe() {
        if (!this.groupId)
            return;
        client.request(TOPIC, { command: 'SUBSCRIBE_TO_EQ_STRUCTURE', groupID: this.groupId, level: this.level })
            .catch(error => this.outcome.fail(error));
    }

    structure() {
        return object(store.get('eqStructure', this.groupId));
    }

    bandsOf(type) {
        const list = object(this.structure().bandTypes)[type];
        return Array.isArray(list) ? list.slice(0, MAX_BANDS).map(object) : [];
    }

    inUse(band) {
        return band.isReadOnly === true || number(object(band.agPaths).active_Number) === 1;
    }

    allocate(type) {
        const free = this.bandsOf(type).find(band => !this.inUse(band) && Number.isInteger(band.vbNumber));
        if (!free) {
            this.outcome.fail(new Error(`The group has no free ${type} band left`));
            return;
        }
        const vb = free.vbNumber;
        this.outcome.track(client.request(TOPIC, { command: 'ALLOCATE_EQ_BAND', groupID: this.groupId, bandType: type,
            virtualBandNumber: vb }), { busy: `Adding ${type} band ${vb}…`, done: `${type} band ${vb} added` });
    }

    bandCommand(command, type, vb, done, outcome) {
        outcome.track(client.request(TOPIC, { command, groupID: this.groupId, bandType: type, virtualBandNumber: vb }),
            { done });
    }

    groupCommand(command, done) {
        this.outcome.track(client.request(TOPIC, { command, groupID: this.groupId }), { done });
    }

    render() {
        if (!this.shown())
            return;
        const kept = new Map();
        const panels = [];
        this.followActive();
        const counts = [];
        for (const type of BAND_TYPES) {
            const listed = this.bandsOf(type);
            const used = listed.filter(band => this.inUse(band));
            if (listed.length)
                counts.push(`${used.length} of ${listed.length} ${type}`);
            for (const band of used) {
                const key = `${type} ${JSON.stringify(band)}`;
                const panel = this.bandPanels.get(key) || this.bandPanel(type, band);
                kept.set(key, panel);
                panels.push(panel.element);
            }
        }
        for (const [key, panel] of this.bandPanels)
            if (!kept.has(key))
                for (const control of panel.controls)
                    control.stop();
        this.bandPanels = kept;
        this.bands.replaceChildren(...panels);
        setText(this.empty, counts.length ? `Bands in use: ${counts.join(', ')}.` : 'The group has no EQ bands.');
        this.drawCurve();
        this.showHealth();
    }

    // Every listed band's "active" value is followed, so that a band taken into use shows.
    followActive() {
        const wanted = new Set();
        for (const type of BAND_TYPES)
            for (const band of this.bandsOf(type)) {
                const path = object(band.agPaths).active_Number;
                if (typeof path === 'string')
                    wanted.add(path);
            }
        for (const [path, stop] of this.activeWatches)
            if (!wanted.has(path)) {
                stop();
                this.activeWatches.delete(path);
            }
        for (const path of wanted)
            if (!this.activeWatches.has(path))
                this.activeWatches.set(path, watch(ACTION_GROUPS, path, 'number'));
        this.activeKeys = new Set(Array.from(wanted, path => paramKey(ACTION_GROUPS, path, 'number')));
    }

    bandPanel(type, band) {
        const vb = Number(band.vbNumber);
        const paths = object(band.agPaths);
        const readOnly = band.isReadOnly === true;
        const name = `${type} band ${vb}`;
        const outcome = new Outcome('', () => name);
        const controls = [];
        for (const key of SHOWN[type]) {
            if (typeof paths[key] !== 'string' || (type !== 'PEQ' && key === 'type_String'))
                continue;
            const { label, law } = LAWS[key];
            const control = new GroupControl({ guid: ACTION_GROUPS, path: paths[key], label, owner: () => name,
                describers: () => [], law: Object.assign({}, law, { readOnly }), where: 'every loudspeaker of the group',
                timeoutMs: SET_TIMEOUT_MS });
            control.start();
            controls.push(control);
        }
        const actions = [h('button', { type: 'button', onclick: () => this.bandCommand('EQ_COPY_BAND', type, vb,
            'Copied', outcome) }, 'Copy')];
        if (!readOnly)
            actions.push(
                h('button', { type: 'button', onclick: () => this.bandCommand('EQ_PASTE_TO_EXISTING', type, vb,
                    'Pasted', outcome) }, 'Paste'),
                h('button', { type: 'button', onclick: () => this.bandCommand('EQ_RESET_BAND', type, vb,
                    'Reset', outcome) }, 'Reset'),
                h('button', { type: 'button', class: 'danger', onclick: () => this.bandCommand('DEALLOCATE_EQ_BAND', type,
                    vb, 'Removed', outcome) }, 'Remove'));
        const from = readOnly ? h('span', { class: 'group-kind' },
            ` read-only, from ${typeof band.parentGroupName === 'string' && band.parentGroupName
                ? band.parentGroupName : 'a parent group'}`) : null;
        const element = h('fieldset', { class: 'eq-band', dataset: { type, vb: String(vb), readonly: String(readOnly) },
            'aria-label': name }, h('legend', {}, name, from), controls.map(control => control.element),
        h('div', { class: 'actions-row' }, actions), outcome.element);
        return { element, controls, type, paths };
    }

    // The bands' values as the curve needs them, from the store.
    curveBands() {
        const bands = [];
        for (const panel of this.bandPanels.values()) {
            const p = panel.paths;
            const enable = number(p.enable_Number);
            const band = { hz: number(p.frequency_Number), enabled: enable === 1 };
            if (panel.type === 'PEQ') {
                const type = text(p.type_String);
                band.shape = type === 'Variable Low Shelf' ? 'lowshelf' : type === 'Variable High Shelf' ? 'highshelf' : 'bell';
                band.db = number(p.gain_Number);
                band.q = number(p.q_Number);
                if (!isFinite(band.db))
                    continue;
            } else {
                band.shape = panel.type === 'HPF' ? 'highpass' : 'lowpass';
            }
            bands.push(band);
        }
        return bands;
    }

    drawCurve() {
        if (!this.built || this.hidden)
            return;
        const bands = this.curveBands();
        const points = curvePoints(bands, CURVE_POINTS);
        // The exact peak of a bell or shelf lies at its own frequency: those are looked at too.
        const candidates = points.concat(bands.filter(band => band.enabled && isFinite(band.hz))
            .map(band => ({ hz: band.hz, db: responseDb(bands, band.hz) })));
        const peak = peakOf(candidates);
        const d = points.map((point, i) => `${i ? 'L' : 'M'}${xOf(point.hz).toFixed(1)},${yOf(point.db).toFixed(1)}`)
            .join(' ');
        setAttr(this.line, 'd', d);
        const words = Math.abs(peak.db) < 0.05 ? 'flat'
            : `${peak.db > 0 ? '+' : ''}${peak.db.toFixed(1)} dB at ${kiloHertz(peak.hz)}`;
        setAttr(this.svg, 'aria-label', `Response curve: ${words}`);
        setText(this.peak, Math.abs(peak.db) < 0.05 ? 'The bands leave the response flat.'
            : `Largest change: ${words}`);
    }
}

function svg(tag, attributes) {
    const element = document.createElementNS('http://www.w3.org/2000/svg', tag);
    for (const [name, value] of Object.entries(attributes))
        element.setAttribute(name, String(value));
    return element;
}

function xOf(hz) {
    return WIDTH * Math.log2(hz / LOWEST_HZ) / Math.log2(HIGHEST_HZ / LOWEST_HZ);
}

function yOf(db) {
    const clamped = Math.max(-CURVE_DB, Math.min(CURVE_DB, db));
    return HEIGHT / 2 - clamped * (HEIGHT / 2) / CURVE_DB;
}

customElements.define('mv-eq', EqView);
