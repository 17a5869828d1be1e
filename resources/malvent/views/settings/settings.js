// <mv-settings>: the application settings the program keeps in its settings file (units, colour
// scheme, meter and list options, keeping the computer awake, the venue copies on the
// loudspeakers), the program's log level, and the program's help, release notes, version and free
// disk space. Each change is saved at once and said so next to its control.

import { store } from '../../core/store.js';
import { View } from '../../core/view.js';
import { h, setText, field, uid } from '../../core/dom.js';
import { Outcome } from '../../core/feedback.js';
import { settingValue, saveSetting, startSettings } from '../../sources/settings.js';
import {
    LOG_LEVELS, readLogLevel, setLogLevel, readDiskSpace, readVersions, openHelp, openReleaseNotes
} from '../../sources/system.js';
import { sizeText } from '../../sources/projects.js';

// The settings shown as lists: the key, its label and the values it takes (the first is the
// default the page hands over).
const CHOICES = [
    { key: 'ColorScheme', label: 'Colour scheme', values: [['System Mode', 'As the system'], ['Light Mode', 'Light'],
        ['Dark Mode', 'Dark']] },
    { key: 'EQBandwidthUnit', label: 'EQ bandwidth', values: [['Q', 'Q'], ['Octave', 'Octaves']] },
    { key: 'AmbientTemperatureUnit', label: 'Temperature', values: [['\u00b0Celsius', '\u00b0Celsius'],
        ['\u00b0Fahrenheit', '\u00b0Fahrenheit']] },
    { key: 'DelayUnit', label: 'Delay', values: [['ms', 'Milliseconds'], ['m', 'Metres'], ['ft', 'Feet']] },
    { key: 'NumericKeypadMode', label: 'Number pad', values: [['Auto', 'On touch screens'], ['On', 'Always'],
        ['Off', 'Never']] }
];

// The settings shown as switches (stored as 1 and 0).
const SWITCHES = [
    { key: 'ShowMatchProcessInfo', label: 'Explain each step while pairing' },
    { key: 'Meter_ShowSpeaker', label: 'Meters name their loudspeaker' },
    { key: 'Meter_ShowQuentaID', label: 'Meters show the device\u2019s Quenta ID' },
    { key: 'UpdateDelayView', label: 'Delays follow the loudspeakers while shown' },
    { key: 'EventLogNewErrors', label: 'Say when the event log has new errors' },
    { key: 'IPadPreventSleep', label: 'Keep the computer and its display awake' },
    { key: 'SaveToDevices', label: 'Keep a copy of the venue on its loudspeakers' },
    { key: 'AnalyticsSettingStatus', label: 'Share anonymous usage figures' }
];

class SettingsView extends View {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        startSettings();
        this.lists = new Map(); // key -> select
        this.checks = new Map(); // key -> checkbox

        this.outcome = new Outcome();
        const lists = CHOICES.map(choice => {
            const select = h('select', { onchange: () => this.save(choice.key, select.value, choice.label) },
                choice.values.map(([value, label]) => h('option', { value }, label)));
            this.lists.set(choice.key, select);
            return field(choice.label, select);
        });
        const switches = SWITCHES.map(item => {
            const box = h('input', { type: 'checkbox', id: uid('setting'),
                onchange: () => this.save(item.key, box.checked ? 1 : 0, item.label) });
            this.checks.set(item.key, box);
            return h('div', { class: 'field check' }, box, h('label', { for: box.id }, item.label));
        });

        this.logLevel = h('select', { onchange: () => this.chooseLogLevel(this.logLevel.value) },
            LOG_LEVELS.map(level => h('option', { value: level }, level)));
        this.logOutcome = new Outcome();
        this.about = h('dl', { class: 'summary' });
        this.aboutOutcome = new Outcome();

        this.appendChild(h('section', { class: 'view settings-view', 'aria-labelledby': 'settings-title' },
            h('div', { class: 'view-head' }, h('h2', { id: 'settings-title' }, 'Settings')),
            h('fieldset', {}, h('legend', {}, 'Units and display'), lists),
            h('fieldset', {}, h('legend', {}, 'Options'), switches),
            this.outcome.element,
            h('fieldset', {}, h('legend', {}, 'The program\u2019s log'), field('Log level', this.logLevel,
                'How much the program writes into its log files'), this.logOutcome.element),
            h('fieldset', {}, h('legend', {}, 'About'), this.about,
                h('div', { class: 'actions-row' },
                    h('button', { type: 'button', onclick: () => this.aboutOutcome.track(openHelp(),
                        { busy: 'Opening the help\u2026', done: 'The help opens in the browser' }) }, 'Help'),
                    h('button', { type: 'button', onclick: () => this.aboutOutcome.track(openReleaseNotes(),
                        { busy: 'Opening the release notes\u2026', done: 'The release notes open' }) }, 'Release notes'),
                    h('button', { type: 'button', onclick: () => this.refresh() }, 'Refresh')),
                this.aboutOutcome.element)));

        store.watch('settings', () => this.render());
        store.watch('system', () => this.render());
        this.refresh();
        this.render();
    }

    refresh() {
        readLogLevel().catch(() => null);
        readVersions().catch(() => null);
        readDiskSpace().catch(() => null);
    }

    save(key, value, label) {
        this.outcome.track(saveSetting(key, value), { busy: `Saving \u201c${label}\u201d\u2026`,
            done: `\u201c${label}\u201d saved` });
    }

    chooseLogLevel(level) {
        this.logOutcome.track(setLogLevel(level), { busy: 'Setting the log level\u2026',
            done: () => `The program logs at ${store.get('system', 'logLevel').level || level}` });
    }

    render() {
        if (!this.shown())
            return;
        for (const choice of CHOICES) {
            const select = this.lists.get(choice.key);
            const value = settingValue(choice.key);
            const known = choice.values.some(([candidate]) => candidate === value);
            // A value this page does not offer (a newer program's, say) stays shown as it is.
            let other = select.querySelector('option[data-other]');
            if (!known && value !== undefined) {
                if (!other) {
                    other = h('option', { dataset: { other: '1' } });
                    select.appendChild(other);
                }
                other.value = String(value);
                setText(other, String(value));
            } else if (other) {
                other.remove();
            }
            if (document.activeElement !== select && value !== undefined)
                select.value = String(value);
        }
        for (const item of SWITCHES) {
            const value = settingValue(item.key);
            this.checks.get(item.key).checked = value !== undefined && Number(value) !== 0;
        }
        const level = store.get('system', 'logLevel');
        if (level && level.level && document.activeElement !== this.logLevel)
            this.logLevel.value = level.level;
        const versions = store.get('system', 'versions');
        const disk = store.get('system', 'diskSpace');
        const rows = [
            ['Version', !versions ? 'Reading\u2026' : versions.error ? `Not read: ${versions.error}`
                : versions.currentVersion],
            ['Free disk space', !disk ? 'Reading\u2026' : disk.error ? `Not read: ${disk.error}` : sizeText(disk.bytes)]
        ];
        if (versions && versions.lastVersion && versions.lastVersion !== versions.currentVersion)
            rows.push(['Version before', versions.lastVersion]);
        this.about.replaceChildren(...rows.flatMap(([term, value]) => [h('dt', {}, term), h('dd', {}, value)]));
    }
}

customElements.define('mv-settings', SettingsView);
