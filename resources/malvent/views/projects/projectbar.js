// <mv-project-bar>: the open venue's name and whether it has unsaved changes, always in the page's
// header, with its Save; and what happens to the venue without a click: at start the recovery copy
// is offered (restore, discard, or keep it for later), then the project the program was started with
// is opened, else a new venue started; a project handed to the program later is opened after the
// unsaved-changes question. A page reloaded in the same program run starts nothing.

import { store } from '../../core/store.js';
import { client } from '../../core/client.js';
import { h, setText, setAttr, linkStyles } from '../../core/dom.js';
import { Outcome, announce } from '../../core/feedback.js';
import { ask } from './question.js';
import { keepWork, venueName } from './unsaved.js';
import {
    startProjects, current, remembered, markStarted, readRecovery, restoreRecovery, discardRecovery, startupProject, load,
    newProject, save, onHandedOver, adoptVenue
} from '../../sources/projects.js';

linkStyles(new URL('./projects.css', import.meta.url));

// The venue work of the start and of hand-overs, one after the other.
let flow = Promise.resolve();
function queued(step) {
    flow = flow.then(step).catch(e => console.error('A project step failed', e));
    return flow;
}

function recoveryTime(info) {
    const stamp = Number(info.timestamp);
    return isFinite(stamp) && stamp > 0 ? new Date(stamp).toLocaleString() : 'an unknown time';
}

class ProjectBar extends HTMLElement {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        this.name = h('span', { class: 'project-name' });
        this.state = h('span', { class: 'project-state', role: 'status' });
        this.saveButton = h('button', { type: 'button', onclick: () => this.save() }, 'Save');
        this.outcome = new Outcome('project-outcome', () => venueName(current()));
        this.appendChild(h('div', { class: 'project-bar', role: 'group', 'aria-label': 'Project' },
            h('span', { class: 'visually-hidden' }, 'Venue'), this.name, this.state, this.saveButton,
            this.outcome.element));
        store.watch('project', () => this.render());
        this.render();
    }

    render() {
        const record = current();
        setText(this.name, record.known ? venueName(record) : '…');
        setAttr(this.name, 'title', record.path ? `${record.path}/${record.name}.malv` : 'Not saved to a file yet');
        const words = !record.known ? 'Starting' : record.dirty ? 'Unsaved changes'
            : record.path ? 'Saved' : 'Not saved to a file';
        setText(this.state, words);
        this.state.dataset.dirty = record.dirty ? 'true' : 'false';
        this.saveButton.disabled = !record.known;
    }

    save() {
        this.outcome.track(save(), { busy: 'Saving…', done: reply => `Saved “${reply.project.name}”` });
    }

    // Once per program run: the recovery copy, the start-up project, or a new venue; a page that
    // finds the venue started already (by another page, or by itself before a reload) shows it.
    async startVenue() {
        const reloaded = !!remembered();
        markStarted();
        let project = null;
        try {
            project = await startupProject();
        } catch (error) {
            this.outcome.fail(error);
        }
        if (project && project.openVenue) {
            adoptVenue(project.openVenue);
            return;
        }
        if (reloaded && !(project && project.configName))
            return; // the program could not say: the venue is as this page left it
        let restored = false;
        let keepRecovery = false;
        const info = reloaded ? null : await readRecovery().catch(error => {
            this.outcome.fail(error);
            return null;
        });
        if (info && info.fileExists) {
            const choice = await ask({
                title: 'Restore the unsaved venue?',
                text: `Malvent ended without saving “${info.venueName || 'the venue'}”. Its recovery copy from ` +
                    `${recoveryTime(info)} can be restored.`,
                details: info.lastSavePath ? `Its project folder: ${info.lastSavePath}` : null,
                answers: [
                    { label: 'Restore', value: 'restore', kind: 'primary' },
                    { label: 'Discard the copy', value: 'discard', kind: 'danger' },
                    { label: 'Decide later', value: 'later' }
                ],
                cancel: 'later'
            });
            if (choice === 'restore') {
                restored = !!await this.outcome.track(restoreRecovery(info), { busy: 'Restoring the recovery copy…',
                    done: reply => reply.project.warning || `Restored “${reply.project.name}”; not saved yet` });
                keepRecovery = !restored;
            } else if (choice === 'discard') {
                await this.outcome.track(discardRecovery(), { busy: 'Discarding the recovery copy…',
                    done: 'The recovery copy was discarded' });
            } else {
                keepRecovery = true;
            }
        }
        if (project && project.configName) {
            await this.open({ configPath: project.configPath, configName: project.configName }, restored || reloaded);
            return;
        }
        if (!restored)
            await this.outcome.track(newProject({ keepRecovery, unlessStarted: true }), { busy: 'Starting a new venue…',
                done: reply => reply.openVenue ? `Showing “${reply.openVenue.name}”, opened meanwhile` : '' });
    }

    async open(project, ask) {
        const name = String(project.configName || '');
        if (ask && !await keepWork(`Opening “${name}”`, this.outcome))
            return;
        const reply = await this.outcome.track(load({ path: project.configPath, name }),
            { busy: `Opening “${name}”…`, done: answer => answer.project.warning || `Opened “${answer.project.name}”` });
        if (reply)
            announce(`Opened ${reply.project.name}`);
    }

    // A project handed to the program: the program still holds it for GET_STARTUP_CONFIG, which
    // the page takes so that it is opened once.
    handedOver(pushed) {
        return queued(async () => {
            let project = null;
            try {
                project = await startupProject();
            } catch (error) {
                this.outcome.fail(error);
            }
            await this.open(project && project.configName ? project : pushed, true);
        });
    }
}

customElements.define('mv-project-bar', ProjectBar);

let started = false;

// Starts following the venue's project; the header's bar does the start's work.
export function startProjectBar() {
    if (started)
        return;
    started = true;
    startProjects();
    const bar = document.querySelector('mv-project-bar');
    if (!bar)
        return;
    onHandedOver(project => bar.handedOver(project));
    let first = true;
    client.standing(() => {
        if (!first)
            return;
        first = false;
        queued(() => bar.startVenue());
    });
}
