// <mv-tuning>: gain, delay and mute of the venue, each system group, position and user group,
// bound to the group's action groups, and the venue's air temperature. Every control shows the
// group's value as the program pushes it (another client's change moves it); a change the
// loudspeakers' totals cannot take is refused by the program's out-of-range push, shown at the
// control that sent it. With the delay unit set to metres or feet, the delay is also given as that
// distance, on the group's own action group for it. Each card says which of the group's
// loudspeakers are offline or in fault.

import { client } from '../../core/client.js';
import { View } from '../../core/view.js';
import { h, setText } from '../../core/dom.js';
import { ParamControl } from '../details/paramcontrol.js';
import { GroupControl, lastGroupChange, SET_TIMEOUT_MS } from './groupcontrol.js';
import { setValue } from '../../sources/parameters.js';
import { startSettings, settingValue } from '../../sources/settings.js';
import { store } from '../../core/store.js';
import { ACTION_GROUPS, VENUE_MODEL, startVenueGroups, venueGroups, onVenueGroups, libraryState } from './venuegroups.js';
import { startGroupHealth, groupHealth, showHealthIn, onGroupHealth } from './grouphealth.js';

const GAIN = { kind: 'number', format: 'string', contribution: true, min: -100, max: 20, step: 0.1, unit: 'dB' };
const DELAY = { kind: 'number', format: 'string', contribution: true, min: 0, max: 2000, step: 0.01, unit: 'ms' };
// The delay as the distance sound travels in it: the program converts between them.
const DISTANCES = {
    m: { key: 'delayMeters', law: { kind: 'number', format: 'string', contribution: true, min: 0, max: 686, step: 0.01,
        unit: 'm' } },
    ft: { key: 'delayFeet', law: { kind: 'number', format: 'string', contribution: true, min: 0, max: 2250, step: 0.01,
        unit: 'ft' } }
};
const MUTE = { kind: 'switch', format: 'number', off: '0', on: '1', offWord: 'Unmuted', onWord: 'Muted' };
const CELSIUS = { kind: 'number', format: 'number', min: -40, max: 70, step: 0.1, unit: '\u00b0C' };
const CELSIUS_PATH = 'venue/configsettings/ambienttemperaturecelsius';
const FAHRENHEIT_PATH = 'venue/configsettings/ambienttemperaturefahrenheit';
const KIND_WORDS = { venue: 'Venue', systemgroup: 'System group', position: 'Position', usergroup: 'User group' };

// The Celsius setting, with the Fahrenheit one kept beside it: the program copies both to new
// speakers as they stand and converts neither.
class AirTemperature extends ParamControl {
    send(value) {
        super.send(value);
        const celsius = typeof value === 'number' ? value : parseFloat(value);
        if (isFinite(celsius))
            setValue(VENUE_MODEL, FAHRENHEIT_PATH, 'number', Math.round((celsius * 9 / 5 + 32) * 100) / 100)
                .catch(error => this.outcome.fail(error));
    }
}

class TuningView extends View {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        this.panels = new Map(); // the group as text -> {element, controls}
        this.signature = '';
        startVenueGroups();
        startGroupHealth();
        startSettings();
        this.count = h('p', { class: 'count' });
        this.list = h('div', { class: 'group-list' });
        this.libraryNote = h('p', { class: 'outcome', dataset: { kind: '' } });
        this.temperature = new AirTemperature({ guid: VENUE_MODEL, path: CELSIUS_PATH, label: 'Air temperature',
            owner: () => 'the venue', describers: () => [], law: CELSIUS, where: 'the venue' });
        this.temperature.start();
        this.appendChild(h('section', { class: 'view tuning-view', 'aria-labelledby': 'tuning-title' },
            h('div', { class: 'view-head' }, h('h2', { id: 'tuning-title' }, 'Tuning'), this.count),
            h('fieldset', { class: 'venue-settings' }, h('legend', {}, 'Venue settings'), this.temperature.element),
            this.libraryNote,
            this.list));
        onVenueGroups(() => this.render());
        onGroupHealth(() => this.showHealth());
        store.watch('settings', () => this.render());
        client.standing(() => client.request('ACTION_GROUP',
            { command: 'SUBSCRIBE_CONTRIBUTION_GROUP_PARAMETER_OUT_OF_RANGE' }).catch(error => {
            this.libraryNote.dataset.kind = 'error';
            setText(this.libraryNote, `Refusals of out-of-range values cannot be shown: ${error.message}`);
        }));
        client.onPush('ACTION_GROUP', 'CONTRIBUTION_GROUP_PARAMETER_OUT_OF_RANGE', data => this.outOfRange(data));
        this.render();
    }

    outOfRange(data) {
        const lastSent = lastGroupChange();
        if (!lastSent)
            return;
        const what = lastSent.law.unit === 'dB' ? 'gain' : 'delay';
        const range = what === 'gain' ? '\u2212100 to +20 dB' : '0 to 2000 ms';
        const cause = data && data.causedByEnableChange ? 'switching the group' : 'the change';
        lastSent.refused(`Refused: ${cause} would take a loudspeaker's total ${what} out of ${range}`);
    }

    render() {
        if (!this.shown())
            return;
        const state = libraryState();
        if (state.error) {
            this.libraryNote.dataset.kind = 'error';
            setText(this.libraryNote, `The group paths cannot be read: ${state.error}`);
        }
        const groups = venueGroups();
        const distance = DISTANCES[settingValue('DelayUnit')] ? settingValue('DelayUnit') : '';
        const signature = JSON.stringify([distance, groups]);
        if (signature === this.signature) {
            this.showHealth();
            return;
        }
        this.signature = signature;
        // A panel stays while its group and paths do, so its controls keep their state.
        const kept = new Map();
        const panels = groups.map(group => {
            const key = JSON.stringify([distance, group]);
            const known = this.panels.get(key);
            const panel = known || this.groupPanel(group, distance);
            kept.set(key, panel);
            return panel.element;
        });
        for (const [key, panel] of this.panels)
            if (!kept.has(key))
                for (const control of panel.controls)
                    control.stop();
        this.panels = kept;
        const counts = groups.filter(group => group.kind !== 'venue').length;
        setText(this.count, counts === 1 ? '1 group besides the venue' : `${counts} groups besides the venue`);
        this.list.replaceChildren(...panels);
        this.showHealth();
    }

    showHealth() {
        if (this.hidden)
            return;
        for (const panel of this.panels.values())
            showHealthIn(panel.health, groupHealth(panel.group));
    }

    groupPanel(group, distance) {
        const words = KIND_WORDS[group.kind] || '';
        const controls = [];
        const add = (path, label, law, where) => {
            if (!path)
                return;
            const control = new GroupControl({ guid: ACTION_GROUPS, path, label, owner: () => group.name,
                describers: () => [], law, where, timeoutMs: SET_TIMEOUT_MS });
            control.start();
            controls.push(control);
        };
        add(group.paths.gain, 'Gain', GAIN, 'every loudspeaker of the group');
        add(group.paths.delay, 'Delay', DELAY, 'every loudspeaker of the group');
        if (distance)
            add(group.paths[DISTANCES[distance].key], 'Distance', DISTANCES[distance].law, 'every loudspeaker of the group');
        add(group.paths.mute, 'Mute', MUTE, 'every loudspeaker of the group');
        const legend = h('legend', {}, group.name, group.kind === 'venue' ? null : h('span', { class: 'group-kind' },
            group.parent ? ` ${words} in ${group.parent}` : ` ${words}`));
        const health = h('p', { class: 'group-health', role: 'status', 'aria-label': `Loudspeakers of ${group.name}` });
        const element = h('fieldset', { class: 'group-controls', dataset: { kind: group.kind, id: group.id },
            'aria-label': group.name }, legend, health,
            controls.length ? controls.map(control => control.element)
                : h('p', { class: 'hint' }, 'No controls: the group has no loudspeakers yet.'));
        return { element, controls, group, health };
    }
}

customElements.define('mv-tuning', TuningView);
