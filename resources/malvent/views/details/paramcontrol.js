// One parameter of one device as a control chosen by its control law, from its description
// (GET_PARAMETER_INFO): a number (a slider and a number field), a list, an on/off switch, or a
// text; read-only parameters show their value only. The control shows what the store holds, that
// is the device's last pushed or read value; while a change the user made is on its way the
// control keeps the user's value, and the outcome line says when the device's push confirms it.

import { store } from '../../core/store.js';
import { h, setText, uid } from '../../core/dom.js';
import { Outcome } from '../../core/feedback.js';
import { watch, describe, setValue, paramKey, infoKey } from '../../sources/parameters.js';

const SEND_EVERY_MS = 150;  // a dragged slider sends at most this often
const PENDING_MS = 5000;    // how long a sent value waits for its push before the control follows the store

function labelsOf(scale) {
    // [position, "label", position, "label", ...]; a text's "range" has empty ends
    return Array.isArray(scale) ? scale.filter((item, i) => i % 2 === 1).map(String).filter(label => label !== '') : [];
}

// Classes whose values are texts whatever their description's range says.
const TEXT_CLASS = /(^|\.)(string|ipv4|ipv6|mac|text)$/;

function looksNumeric(label) {
    return /^\s*[-+]?(\d|\.\d)/.test(label);
}

function decimalsOf(step) {
    const text = String(step);
    if (!isFinite(Number(text)) || Number(text) <= 0)
        return 2;
    const dot = text.indexOf('.');
    return dot < 0 ? 0 : Math.min(6, text.length - dot - 1);
}

// The control law as the page edits it.
export function lawOf(info) {
    const q = info && info.quentaInfo && typeof info.quentaInfo === 'object' ? info.quentaInfo : {};
    const access = String(q._access || '');
    const readOnly = access.includes('ro') || access.includes('"c"');
    const enums = Array.isArray(q._enums) ? q._enums.map(String) : [];
    const labels = labelsOf(q._scale);
    const numericLabels = labels.length > 0 && labels.every(looksNumeric);
    const min = parseFloat(q._min);
    const max = parseFloat(q._max);
    const step = parseFloat(q._step);
    const unitMatch = numericLabels ? /^\s*[-+]?[\d.]+(?:e[-+]?\d+)?\s*(.*)$/i.exec(labels[0]) : null;
    const law = { readOnly, kind: 'text', format: 'string' };
    if (TEXT_CLASS.test(String(q._class || '')))
        return law;
    if (enums.length)
        return Object.assign(law, { kind: 'list', options: enums });
    if (labels.length === 2 && !numericLabels)
        return Object.assign(law, { kind: 'switch', off: labels[0], on: labels[1] });
    if (labels.length > 2 && !numericLabels)
        return Object.assign(law, { kind: 'list', options: labels });
    if (isFinite(min) && isFinite(max) && max > min) {
        const usableStep = isFinite(step) && step > 0 ? step : (max - min) / 100;
        return Object.assign(law, { kind: 'number', format: 'number', min, max, step: usableStep,
            decimals: decimalsOf(isFinite(step) && step > 0 ? q._step : usableStep),
            unit: unitMatch ? unitMatch[1].trim() : '' });
    }
    return law;
}

// A law given by the page itself ({kind, min, max, step, unit, off, on, options}) in the form lawOf
// gives.
export function givenLaw(given) {
    const law = Object.assign({ readOnly: false, format: given.kind === 'number' ? 'number' : 'string' }, given);
    if (law.kind === 'number')
        law.decimals = decimalsOf(law.step);
    return law;
}

export class ParamControl {
    // guid, path: the parameter; label: its visible name; owner(): the device's name for messages;
    // describers(): the GUIDs whose description of the path holds for this device, in order;
    // law: the law to use when none of them describes it; where: what holds the value, in the
    // outcome's words; timeoutMs: how long a set may wait for its answer
    constructor({ guid, path, label, owner, describers, law, where, timeoutMs }) {
        this.guid = guid;
        this.path = path;
        this.label = label;
        this.owner = owner || (() => '');
        this.describers = describers || (() => [guid]);
        this.fallback = law || null;
        this.where = where || 'the loudspeaker';
        this.timeoutMs = timeoutMs || 0;
        this.labelId = uid('param');
        this.outcome = new Outcome('param-outcome', () => `${this.label} of ${this.owner()}`);
        this.body = h('span', { class: 'param-body' }, h('span', { class: 'hint' }, 'Reading…'));
        this.element = h('div', { class: 'param', dataset: { path } },
            h('span', { class: 'param-label', id: this.labelId }, label), this.body, this.outcome.element);
        this.stops = [];
        this.pending = null; // {value, until}: a change on its way
        this.editing = false;
    }

    start() {
        this.stopped = false;
        this.findLaw().then(law => {
            if (!this.stopped)
                this.build(law);
        }, error => {
            if (this.stopped)
                return;
            this.body.replaceChildren(h('span', { class: 'hint' }, 'Not available'));
            this.outcome.fail(error);
        });
    }

    async findLaw() {
        let refusal = '';
        for (const guid of this.describers()) {
            const info = await describe(guid, this.path);
            if (info)
                return lawOf(info);
            const known = store.get('paramInfo', infoKey(guid, this.path));
            if (!refusal && known && known.error)
                refusal = known.error;
        }
        if (this.fallback)
            return givenLaw(this.fallback);
        throw new Error(refusal || 'The program does not describe this parameter');
    }

    stop() {
        this.stopped = true;
        for (const stop of this.stops)
            stop();
        this.stops = [];
        if (this.unwatch)
            this.unwatch();
        this.unwatch = null;
    }

    build(law) {
        this.law = law;
        this.key = paramKey(this.guid, this.path, this.law.format);
        this.body.replaceChildren(...this.makeControl());
        this.element.dataset.kind = this.law.readOnly ? 'readonly' : this.law.kind;
        this.unwatch = watch(this.guid, this.path, this.law.format);
        this.stops.push(store.watch('params', changed => {
            if (changed.has(this.key))
                this.show();
        }));
        this.show();
    }

    makeControl() {
        const law = this.law;
        const named = { 'aria-labelledby': this.labelId };
        if (law.readOnly) {
            this.readout = h('output', Object.assign({ class: 'param-value' }, named));
            return [this.readout];
        }
        if (law.kind === 'number') {
            const unitId = uid('unit');
            const range = { min: String(law.min), max: String(law.max), step: String(law.step) };
            this.slider = h('input', Object.assign({ type: 'range' }, range, named));
            this.number = h('input', Object.assign({ type: 'number', class: 'param-number' }, range,
                { 'aria-labelledby': `${this.labelId} ${unitId}` }));
            this.slider.addEventListener('input', () => this.sliderMoved(false));
            this.slider.addEventListener('change', () => this.sliderMoved(true));
            this.number.addEventListener('input', () => { this.editing = true; });
            this.number.addEventListener('change', () => this.numberEntered());
            this.number.addEventListener('keydown', event => {
                if (event.key === 'Escape') {
                    this.editing = false;
                    this.show();
                }
            });
            return [this.slider, this.number, h('span', { class: 'unit', id: unitId }, law.unit)];
        }
        if (law.kind === 'switch') {
            this.toggle = h('input', Object.assign({ type: 'checkbox', role: 'switch' }, named));
            this.stateText = h('span', { class: 'switch-state', 'aria-hidden': 'true' });
            this.toggle.addEventListener('change', () => this.send(this.toggle.checked ? law.on : law.off));
            return [this.toggle, this.stateText];
        }
        if (law.kind === 'list') {
            this.select = h('select', named, law.options.map(option => h('option', { value: option }, option)));
            this.select.addEventListener('change', () => this.send(this.select.value));
            return [this.select];
        }
        this.field = h('input', Object.assign({ type: 'text', spellcheck: 'false' }, named));
        this.field.addEventListener('input', () => { this.editing = true; });
        this.field.addEventListener('change', () => {
            this.editing = false;
            this.send(this.field.value);
        });
        this.field.addEventListener('keydown', event => {
            if (event.key === 'Escape') {
                this.editing = false;
                this.show();
            }
        });
        return [this.field];
    }

    // The text of a value as this parameter shows it.
    describeValue(value) {
        const law = this.law;
        if (law.kind === 'number') {
            const number = typeof value === 'number' ? value : parseFloat(value);
            if (!isFinite(number))
                return value === undefined ? '' : String(value);
            return `${number.toFixed(law.decimals)}${law.unit ? ` ${law.unit}` : ''}`;
        }
        return value === undefined || value === null ? '' : String(value);
    }

    sameValue(a, b) {
        if (this.law.kind === 'number') {
            const x = typeof a === 'number' ? a : parseFloat(a);
            const y = typeof b === 'number' ? b : parseFloat(b);
            return isFinite(x) && isFinite(y) && Math.abs(x - y) <= this.law.step / 2;
        }
        return String(a) === String(b);
    }

    // Shows the store's value, unless the user's own change is still on its way.
    show() {
        const held = store.get('params', this.key);
        const pending = this.pending;
        if (pending && held && held.at >= pending.sentAt && this.sameValue(held.value, pending.value)) {
            this.pending = null;
            this.outcome.ok(`${this.describeValue(held.value)} on ${this.where}`);
        } else if (pending && Date.now() > pending.until) {
            this.pending = null;
            this.outcome.fail(new Error(`${this.where.charAt(0).toUpperCase()}${this.where.slice(1)} has not confirmed ${this.describeValue(pending.value)}`));
        }
        if (this.pending)
            return;
        if (held && held.error && !('value' in held)) {
            this.outcome.fail(held.error);
            return;
        }
        const value = held ? held.value : undefined;
        this.render(value);
    }

    render(value) {
        const law = this.law;
        const words = this.describeValue(value);
        if (this.readout) {
            setText(this.readout, words);
        } else if (law.kind === 'number') {
            const number = typeof value === 'number' ? value : parseFloat(value);
            if (isFinite(number)) {
                if (!this.sliding)
                    this.slider.value = String(number);
                if (!this.editing)
                    this.number.value = number.toFixed(law.decimals);
            }
            this.slider.setAttribute('aria-valuetext', words);
        } else if (law.kind === 'switch') {
            this.toggle.checked = String(value) === law.on;
            setText(this.stateText, words);
        } else if (law.kind === 'list') {
            if (value !== undefined && !law.options.includes(String(value)))
                this.select.appendChild(h('option', { value: String(value) }, String(value)));
            this.select.value = value === undefined ? '' : String(value);
        } else if (!this.editing) {
            this.field.value = words;
        }
    }

    sliderMoved(final) {
        this.sliding = !final;
        const value = parseFloat(this.slider.value);
        this.number.value = value.toFixed(this.law.decimals);
        this.slider.setAttribute('aria-valuetext', this.describeValue(value));
        const now = Date.now();
        if (final || !this.lastSlide || now - this.lastSlide >= SEND_EVERY_MS) {
            this.lastSlide = now;
            this.send(value);
        }
    }

    numberEntered() {
        const law = this.law;
        const value = parseFloat(this.number.value);
        if (!isFinite(value) || value < law.min || value > law.max) {
            this.outcome.fail(new Error(`Enter a number from ${law.min} to ${law.max}${law.unit ? ` ${law.unit}` : ''}`));
            return;
        }
        this.editing = false;
        this.send(value);
    }

    // The value as the request carries it in the law's format.
    wireValue(value) {
        return value;
    }

    send(value) {
        const sentAt = Date.now();
        // The wait for the push starts with the program's answer (a request may wait for the
        // connection first); the request itself times out when no answer comes.
        const pending = { value, sentAt, until: Infinity };
        this.pending = pending;
        this.render(value);
        this.outcome.busy(`Sending ${this.describeValue(value)}…`);
        const options = this.timeoutMs ? { timeoutMs: this.timeoutMs } : undefined;
        setValue(this.guid, this.path, this.law.format, this.wireValue(value), options).then(() => {
            // Answered; the device's push confirms the value (show() does).
            if (this.pending === pending) {
                pending.until = Date.now() + PENDING_MS;
                window.setTimeout(() => this.show(), PENDING_MS + 50);
                this.outcome.busy(`Sent ${this.describeValue(value)}; waiting for ${this.where}`);
            }
            this.show();
        }, error => {
            if (this.pending !== pending)
                return; // a later change took its place
            this.pending = null;
            this.outcome.fail(error);
            this.show();
        });
    }
}
