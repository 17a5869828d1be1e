// <mv-designimport>: a design file from the prediction software: opened through the program's
// dialog, its summary (groups, their positions and loudspeakers, whether the venue holds them
// already or they cannot be built), and a group or the whole design imported at a drop point on the
// venue's plan, given here as x and y; a group imported before is refreshed once the design changed.

import { store } from '../../core/store.js';
import { View } from '../../core/view.js';
import { h, setText, text, field } from '../../core/dom.js';
import { Outcome } from '../../core/feedback.js';
import { problemsList } from '../../sources/problems.js';
import {
    startDesign, openDesign, importGroup, importDesign, speakerCount, refreshInfo, applyRefresh
} from '../../sources/design.js';
import { ask } from '../projects/question.js';

// The plan's canvas units a drop point may lie in.
const PLAN_LIMIT = 100000;

function sectionText(position) {
    const sections = Array.isArray(position.sections) ? position.sections : [];
    return sections.map(section => `${Number(section.count) || 0} \u00d7 ${text(section.type)}`).join(', ');
}

class DesignImportView extends View {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        startDesign();

        this.outcome = new Outcome();
        this.x = h('input', { type: 'number', step: '1', value: '0', min: String(-PLAN_LIMIT), max: String(PLAN_LIMIT) });
        this.y = h('input', { type: 'number', step: '1', value: '0', min: String(-PLAN_LIMIT), max: String(PLAN_LIMIT) });
        this.linked = h('input', { type: 'checkbox', id: 'design-linked', checked: true });
        this.summary = h('dl', { class: 'summary' });
        this.groupRows = h('tbody');
        this.hint = h('p', { class: 'hint' });
        this.importAll = h('button', { type: 'button', onclick: () => this.importWhole() }, 'Import the whole design');

        this.appendChild(h('section', { class: 'view design-view', 'aria-labelledby': 'design-title' },
            h('div', { class: 'view-head' }, h('h2', { id: 'design-title' }, 'Design import')),
            problemsList(),
            h('div', { class: 'actions-row' },
                h('button', { type: 'button', class: 'primary', onclick: () => this.open() }, 'Open a design file\u2026'),
                this.importAll),
            h('div', { class: 'chooser', role: 'group', 'aria-label': 'Drop point' },
                field('Drop point x', this.x), field('Drop point y', this.y),
                h('div', { class: 'field check' }, this.linked,
                    h('label', { for: this.linked.id }, 'Take the design\u2019s loudspeaker settings'))),
            h('p', { class: 'hint' }, 'The drop point is where the design lands on the venue\u2019s plan, in the plan\u2019s units.'),
            this.outcome.element,
            this.summary,
            h('table', { class: 'plain', 'aria-label': 'Design groups' },
                h('thead', {}, h('tr', {}, ['Group', 'Type', 'Positions', 'Loudspeakers', 'In the venue', 'Actions']
                    .map(title => h('th', { scope: 'col' }, title)))),
                this.groupRows),
            this.hint));

        store.watch('design', () => this.render());
        this.render();
    }

    dropPoint() {
        const x = Number(this.x.value);
        const y = Number(this.y.value);
        if (!isFinite(x) || !isFinite(y) || Math.abs(x) > PLAN_LIMIT || Math.abs(y) > PLAN_LIMIT)
            return null;
        return { x, y, linked: this.linked.checked };
    }

    open() {
        this.outcome.track(openDesign(), { busy: 'Waiting for the program\u2019s open dialog\u2026',
            done: reply => `Opened \u201c${text(reply.data.configName)}\u201d` });
    }

    importOne(group) {
        const point = this.dropPoint();
        if (!point) {
            this.outcome.fail(new Error(`Give the drop point as numbers within \u00b1${PLAN_LIMIT}`));
            return;
        }
        this.outcome.track(importGroup(group, point), { busy: `Importing \u201c${text(group.name)}\u201d\u2026`,
            done: reply => this.issuesText(reply, `Imported \u201c${text(group.name)}\u201d`) });
    }

    importWhole() {
        const point = this.dropPoint();
        if (!point) {
            this.outcome.fail(new Error(`Give the drop point as numbers within \u00b1${PLAN_LIMIT}`));
            return;
        }
        this.outcome.track(importDesign(point), { busy: 'Importing the design\u2026',
            done: reply => this.issuesText(reply, 'Imported the design') });
    }

    async refresh(group) {
        const name = text(group.name);
        let info;
        try {
            info = await refreshInfo(group);
        } catch (error) {
            this.outcome.fail(error);
            return;
        }
        if (!info.isCompatible) {
            this.outcome.fail(new Error(`\u201c${name}\u201d cannot be refreshed${info.error ? `: ${info.error}` : ''}`));
            return;
        }
        const mismatches = info.mismatches || {};
        const changes = [['symmetry', 'its symmetry'], ['arrayCount', 'its number of positions'],
            ['arrayOrientation', 'the orientation of its positions'], ['speakerCount', 'its loudspeakers']]
            .filter(([key]) => mismatches[key] === true).map(([, words]) => words);
        const rebuild = info.requiresSymmetryRefactor === true;
        const answers = [{ label: 'Rebuild the group', value: 'OVERWRITE_GROUP', kind: rebuild ? 'primary' : 'danger' }];
        if (!rebuild)
            answers.unshift({ label: 'Take the design\u2019s settings', value: 'OVERWRITE_DSP', kind: 'primary' });
        answers.push({ label: 'Cancel', value: 'cancel' });
        const choice = await ask({ title: `Refresh \u201c${name}\u201d from the design?`,
            text: changes.length ? `The design changed ${changes.join(', ')}: the group is rebuilt as the design has it.`
                : 'The design\u2019s settings changed; the group can keep its loudspeakers.',
            answers, cancel: 'cancel' });
        if (choice === 'cancel')
            return;
        this.outcome.track(applyRefresh(group, choice), { busy: `Refreshing \u201c${name}\u201d\u2026`,
            done: `Refreshed \u201c${name}\u201d` });
    }

    issuesText(reply, done) {
        const issues = Array.isArray(reply.data.issues) ? reply.data.issues.filter(issue => typeof issue === 'string') : [];
        return issues.length ? `${done}; ${issues.slice(0, 5).join('; ')}` : done;
    }

    render() {
        if (!this.shown())
            return;
        const summary = store.get('design', 'summary');
        const groups = summary ? summary.groups : [];
        const rows = summary ? [
            ['Design file', text(summary.displayName || summary.fileName)],
            ['Version', text(summary.fileVersion)],
            ['Groups', `${groups.length}${summary.cut ? ' (only the first are listed)' : ''}`]
        ] : [];
        if (summary && Number(summary.incompatibleGroupCount) > 0)
            rows.push(['Cannot be built', `${Number(summary.incompatibleGroupCount)} groups`]);
        this.summary.replaceChildren(...rows.flatMap(([term, value]) => [h('dt', {}, term), h('dd', {}, value)]));
        this.groupRows.replaceChildren(...groups.map(group => {
            const positions = Array.isArray(group.positions) ? group.positions : [];
            const inVenue = group.inWorkspace === true;
            const state = inVenue ? (group.updateAvailable === true ? 'Yes, the design changed since' : 'Yes') : 'No';
            return h('tr', { dataset: { id: text(group.id) } },
                h('th', { scope: 'row' }, text(group.name)),
                h('td', {}, text(group.type)),
                h('td', { title: positions.map(sectionText).join('; ') }, String(positions.length)),
                h('td', {}, String(speakerCount(group))),
                h('td', {}, state),
                h('td', { class: 'actions' }, h('button', { type: 'button', disabled: inVenue,
                    onclick: () => this.importOne(group) }, 'Import'),
                inVenue && group.updateAvailable === true ? h('button', { type: 'button',
                    onclick: () => this.refresh(group) }, 'Refresh\u2026') : null));
        }));
        setText(this.hint, !summary ? 'No design file is open.' : groups.length === 0 ? 'The design holds no groups.' : '');
        this.hint.hidden = !this.hint.textContent;
        this.importAll.disabled = !summary || groups.length === 0;
    }
}

customElements.define('mv-designimport', DesignImportView);
