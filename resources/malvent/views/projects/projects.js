// <mv-projects>: the venue's project files: a new venue, open (the program's open dialog, an
// example, the projects of the documents folder and the recent ones), save and save as, rename,
// duplicate and delete; the recovery copy after a crash (restore or discard); and the copies of the
// venue that its loudspeakers keep (on or off, sent now, found on the network and opened). Whatever
// would replace a venue with unsaved changes asks first.

import { store } from '../../core/store.js';
import { View } from '../../core/view.js';
import { h, setText, text, field, linkStyles } from '../../core/dom.js';
import { Outcome } from '../../core/feedback.js';
import { settingValue, saveSetting } from '../../sources/settings.js';
import { startDiscovery } from '../../sources/discovery.js';
import { problemsList } from '../../sources/problems.js';
import { ask } from './question.js';
import { keepWork, venueName } from './unsaved.js';
import {
    startProjects, current, currentFile, newProject, openWithDialog, load, loadFromDevice, save, saveAs,
    renameProject, deleteProject, duplicateProject, listProjects, listRecent, readRecovery, restoreRecovery,
    discardRecovery, fetchRemoteSaves, saveToDevicesEnabled, saveToDevicesNow, fileTime, sizeText
} from '../../sources/projects.js';

linkStyles(new URL('./projects.css', import.meta.url));

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

function sameFile(a, b) {
    return !!a && !!b && a.path === b.path && a.name === b.name;
}

function record(entry) {
    return { path: text(entry.configPath), name: text(entry.configName) };
}

// A device save's time stamp: milliseconds since 1970 (seconds in older manifests).
function saveTime(stamp) {
    const value = Number(stamp);
    if (!isFinite(value) || value <= 0)
        return '';
    return new Date(value > 1e11 ? value : value * 1000).toLocaleString();
}

function folderOf(path) {
    const at = path.lastIndexOf('/');
    return at > 0 ? path.slice(0, at) : '';
}

class ProjectsView extends View {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        startProjects();
        startDiscovery();
        this.renaming = null; // {path, name} of the row being renamed

        this.outcome = new Outcome('', () => venueName(current()));
        this.appendChild(h('section', { class: 'view projects-view', 'aria-labelledby': 'projects-title' },
            h('div', { class: 'view-head' }, h('h2', { id: 'projects-title' }, 'Projects')),
            problemsList(),
            this.makeVenuePanel(),
            this.makeRecoveryPanel(),
            this.makeFilesPanel(),
            this.makeRecentPanel(),
            this.makeDevicesPanel()));

        store.watch('project', () => this.render());
        store.watch('projectFiles', () => this.render());
        store.watch('recentFiles', () => this.render());
        store.watch('recovery', () => this.render());
        store.watch('remoteSaves', () => this.render());
        store.watch('settings', () => this.render());
        store.watch('devices', () => this.render());
        this.refresh();
        this.render();
    }

    // Each time the view is shown, its lists are read again: another program may have changed them.
    attributeChangedCallback(name, before, after) {
        super.attributeChangedCallback(name, before, after);
        if (this.built && !this.hidden)
            this.refresh();
    }

    refresh() {
        listProjects().catch(() => null);
        listRecent().catch(() => null);
        readRecovery().catch(() => null);
    }

    // ---- This venue ----------------------------------------------------------------------------

    makeVenuePanel() {
        this.venueSummary = h('dl', { class: 'summary' });
        this.saveAsName = h('input', { type: 'text', spellcheck: 'false', autocomplete: 'off' });
        const saveAsForm = h('form', { novalidate: true, class: 'inline-form' }, field('Name', this.saveAsName),
            h('button', { type: 'submit' }, 'Save as\u2026'));
        saveAsForm.addEventListener('submit', event => {
            event.preventDefault();
            this.saveAs();
        });
        return h('section', { class: 'panel', 'aria-labelledby': 'venue-title' },
            h('h3', { id: 'venue-title' }, 'This venue'),
            this.venueSummary,
            h('div', { class: 'actions-row' },
                h('button', { type: 'button', onclick: () => this.newVenue() }, 'New venue'),
                h('button', { type: 'button', onclick: () => this.openDialog(false) }, 'Open\u2026'),
                h('button', { type: 'button', onclick: () => this.openDialog(true) }, 'Open an example\u2026'),
                h('button', { type: 'button', onclick: () => this.save() }, 'Save')),
            saveAsForm,
            h('p', { class: 'hint' }, 'Open and Save as show the program\u2019s file dialog; the page waits until you have chosen there.'),
            this.outcome.element);
    }

    renderVenue() {
        const project = current();
        const rows = [
            ['Name', project.known ? venueName(project) : 'Starting\u2026'],
            ['File', project.path ? `${project.path}/${project.name}.malv` : 'Not saved to a file yet'],
            ['Changes', project.dirty ? 'Unsaved changes' : 'None unsaved']
        ];
        if (project.warning)
            rows.push(['Note', project.warning]);
        this.venueSummary.replaceChildren(...rows.flatMap(([term, value]) => [h('dt', {}, term), h('dd', {}, value)]));
        if (document.activeElement !== this.saveAsName && this.shownName !== project.name) {
            this.shownName = project.name;
            this.saveAsName.value = project.name || '';
        }
    }

    async newVenue() {
        if (!await keepWork('A new venue', this.outcome))
            return;
        this.outcome.track(newProject(), { busy: 'Starting a new venue\u2026',
            done: reply => `New venue “${text(reply.data.defaultConfigName)}”` });
    }

    async openDialog(examples) {
        if (!await keepWork(examples ? 'Opening an example' : 'Opening a project', this.outcome))
            return;
        this.outcome.track(openWithDialog({ examples }), {
            busy: 'Waiting for the program\u2019s open dialog\u2026',
            done: reply => reply.project.warning || `Opened “${reply.project.name}”`
        });
    }

    async open(file, busyName) {
        if (sameFile(file, currentFile()) && !current().dirty) {
            this.outcome.ok(`“${file.name}” is open`);
            return;
        }
        if (!await keepWork(`Opening “${busyName || file.name}”`, this.outcome))
            return;
        this.outcome.track(load(file), { busy: `Opening “${file.name}”\u2026`,
            done: reply => reply.project.warning || `Opened “${reply.project.name}”` });
    }

    save() {
        this.outcome.track(save(), { busy: currentFile() ? 'Saving\u2026' : 'Waiting for the program\u2019s save dialog\u2026',
            done: reply => `Saved “${reply.project.name}” in ${reply.project.path}` });
    }

    saveAs() {
        const name = this.saveAsName.value.trim();
        if (!name) {
            this.outcome.fail(new Error('Give the venue a name to save it under'));
            return;
        }
        this.outcome.track(saveAs(name), { busy: 'Waiting for the program\u2019s save dialog\u2026',
            done: reply => `Saved “${reply.project.name}” in ${reply.project.path}` });
    }

    // ---- The recovery copy -----------------------------------------------------------------------

    makeRecoveryPanel() {
        this.recoveryText = h('p');
        this.recoveryOutcome = new Outcome();
        this.recoveryPanel = h('section', { class: 'panel recovery', 'aria-labelledby': 'recovery-title', hidden: true },
            h('h3', { id: 'recovery-title' }, 'Recovery copy'),
            this.recoveryText,
            h('div', { class: 'actions-row' },
                h('button', { type: 'button', class: 'primary', onclick: () => this.restore() }, 'Restore the recovery copy'),
                h('button', { type: 'button', class: 'danger', onclick: () => this.discard() }, 'Discard the recovery copy')),
            this.recoveryOutcome.element);
        return this.recoveryPanel;
    }

    renderRecovery() {
        const info = store.get('recovery', 'info');
        const shown = !!(info && info.fileExists);
        this.recoveryPanel.hidden = !shown && !this.recoveryOutcome.element.textContent;
        if (!shown)
            return;
        const stamp = Number(info.timestamp);
        setText(this.recoveryText, `A recovery copy of “${text(info.venueName) || 'the venue'}” from ` +
            `${isFinite(stamp) && stamp > 0 ? new Date(stamp).toLocaleString() : 'an unknown time'} is kept` +
            `${info.lastSavePath ? ` (its project folder: ${info.lastSavePath})` : ''}.`);
    }

    async restore() {
        const info = store.get('recovery', 'info');
        if (!info || !info.fileExists)
            return;
        if (!await keepWork('Restoring the recovery copy', this.recoveryOutcome))
            return;
        this.recoveryOutcome.track(restoreRecovery(info), { busy: 'Restoring\u2026',
            done: reply => reply.project.warning || `Restored “${reply.project.name}”; not saved yet` });
    }

    async discard() {
        const choice = await ask({ title: 'Discard the recovery copy?',
            text: 'The changes it holds cannot be restored afterwards.',
            answers: [{ label: 'Discard', value: 'discard', kind: 'danger' }, { label: 'Keep it', value: 'keep' }],
            cancel: 'keep' });
        if (choice === 'discard')
            this.recoveryOutcome.track(discardRecovery(), { busy: 'Discarding\u2026', done: 'The recovery copy was discarded' });
    }

    // ---- Project files -------------------------------------------------------------------------------

    makeFilesPanel() {
        this.fileRows = h('tbody');
        this.filesHint = h('p', { class: 'hint' });
        this.filesOutcome = new Outcome();
        return h('section', { class: 'panel', 'aria-labelledby': 'files-title' },
            h('div', { class: 'panel-head' }, h('h3', { id: 'files-title' }, 'Projects'),
                h('button', { type: 'button', onclick: () => listProjects().catch(() => null) }, 'Refresh')),
            h('table', { class: 'plain', 'aria-label': 'Projects' },
                h('thead', {}, h('tr', {}, ['Name', 'Folder', 'Modified', 'Size', 'Actions']
                    .map(title => h('th', { scope: 'col' }, title)))),
                this.fileRows),
            this.filesHint,
            this.filesOutcome.element);
    }

    renderFiles() {
        const listing = store.get('projectFiles', 'list');
        const list = listing && listing.list ? listing.list.map(entry => entry) : [];
        list.sort((a, b) => collator.compare(text(a.configName), text(b.configName)) ||
            collator.compare(text(a.configPath), text(b.configPath)));
        const focused = this.focusedAction(this.fileRows);
        this.fileRows.replaceChildren(...list.map(entry => this.fileRow(entry)));
        this.restoreFocus(this.fileRows, focused);
        setText(this.filesHint, !listing ? 'Listing\u2026' : listing.error ? `Not listed: ${listing.error}`
            : list.length === 0 ? 'No projects saved yet.' : listing.cut ? 'Only the first projects are listed.' : '');
        this.filesHint.hidden = !this.filesHint.textContent;
    }

    fileRow(entry) {
        const file = record(entry);
        const open = sameFile(file, currentFile());
        const key = `${file.path}\n${file.name}`;
        let actions;
        if (this.renaming && sameFile(this.renaming, file)) {
            const input = this.renameInput && this.renameInput.dataset.key === key ? this.renameInput
                : h('input', { type: 'text', value: file.name, spellcheck: 'false', autocomplete: 'off', dataset: { key } });
            this.renameInput = input;
            const form = h('form', { novalidate: true, class: 'inline-form' }, field('New name', input),
                h('button', { type: 'submit' }, 'Save name'),
                h('button', { type: 'button', onclick: () => { this.renaming = null; this.render(); } }, 'Cancel'));
            form.addEventListener('submit', event => {
                event.preventDefault();
                this.rename(file, input.value.trim());
            });
            actions = h('td', { class: 'actions' }, form);
        } else {
            actions = h('td', { class: 'actions' },
                h('button', { type: 'button', onclick: () => this.open(file) }, 'Open'),
                h('button', { type: 'button', onclick: () => {
                    this.renaming = file;
                    this.renameInput = null;
                    this.render();
                    window.setTimeout(() => this.renameInput && this.renameInput.focus(), 0);
                } }, 'Rename'),
                h('button', { type: 'button', onclick: () => this.duplicate(file) }, 'Duplicate'),
                h('button', { type: 'button', class: 'danger', onclick: () => this.remove(file) }, 'Delete'));
        }
        return h('tr', { class: open ? 'selected' : null, dataset: { key } },
            h('th', { scope: 'row' }, file.name, open ? h('span', { class: 'badge' }, 'open') : null),
            h('td', { class: 'folder' }, file.path),
            h('td', {}, fileTime(entry.lastModified)),
            h('td', {}, sizeText(entry.configSize)),
            actions);
    }

    rename(file, newName) {
        if (!newName) {
            this.filesOutcome.fail(new Error('Give the project a new name'));
            return;
        }
        if (/[/\\]/.test(newName)) {
            this.filesOutcome.fail(new Error('A project name cannot hold “/” or “\\”'));
            return;
        }
        this.renaming = null;
        this.filesOutcome.track(renameProject(file, newName), { busy: `Renaming “${file.name}”\u2026`,
            done: `“${file.name}” is now “${newName}”` });
        this.render();
    }

    async duplicate(file) {
        if (!await keepWork(`Opening the copy of “${file.name}”`, this.filesOutcome))
            return;
        this.filesOutcome.track(duplicateProject(file), { busy: `Copying “${file.name}”\u2026`,
            done: reply => `Opened the copy “${reply.project.name}”` });
    }

    async remove(file) {
        const open = sameFile(file, currentFile());
        const choice = await ask({ title: `Delete “${file.name}”?`,
            text: open ? 'It is the open venue\u2019s file: the venue stays open, without a file.'
                : 'The project file is deleted from its folder.',
            answers: [{ label: 'Delete', value: 'delete', kind: 'danger' }, { label: 'Cancel', value: 'cancel' }],
            cancel: 'cancel' });
        if (choice === 'delete')
            this.filesOutcome.track(deleteProject(file), { busy: `Deleting “${file.name}”\u2026`,
                done: `“${file.name}” was deleted` });
    }

    // ---- Recent projects ------------------------------------------------------------------------------

    makeRecentPanel() {
        this.recentRows = h('tbody');
        this.recentHint = h('p', { class: 'hint' });
        return h('section', { class: 'panel', 'aria-labelledby': 'recent-title' },
            h('h3', { id: 'recent-title' }, 'Recent'),
            h('table', { class: 'plain', 'aria-label': 'Recent projects' },
                h('thead', {}, h('tr', {}, ['Name', 'Folder', 'Last opened', 'Actions']
                    .map(title => h('th', { scope: 'col' }, title)))),
                this.recentRows),
            this.recentHint);
    }

    renderRecent() {
        const listing = store.get('recentFiles', 'list');
        const list = listing && listing.list ? listing.list : [];
        const focused = this.focusedAction(this.recentRows);
        this.recentRows.replaceChildren(...list.map(entry => {
            const file = record(entry);
            return h('tr', { dataset: { key: `${file.path}\n${file.name}` } },
                h('th', { scope: 'row' }, file.name), h('td', { class: 'folder' }, file.path),
                h('td', {}, fileTime(entry.lastOpened)),
                h('td', { class: 'actions' }, h('button', { type: 'button', onclick: () => this.open(file) }, 'Open')));
        }));
        this.restoreFocus(this.recentRows, focused);
        setText(this.recentHint, !listing ? 'Listing\u2026' : listing.error ? `Not listed: ${listing.error}`
            : list.length === 0 ? 'No project opened yet.' : '');
        this.recentHint.hidden = !this.recentHint.textContent;
    }

    // ---- Copies on the loudspeakers ---------------------------------------------------------------------

    makeDevicesPanel() {
        this.copyOnDevices = h('input', { type: 'checkbox', onchange: () => this.setCopyOnDevices(this.copyOnDevices.checked) });
        this.devicesOutcome = new Outcome();
        this.remoteRows = h('tbody');
        this.remoteHint = h('p', { class: 'hint' });
        this.openLatest = h('button', { type: 'button', hidden: true, onclick: () => this.openRemote() }, 'Open the newest copy');
        return h('section', { class: 'panel', 'aria-labelledby': 'devices-title' },
            h('h3', { id: 'devices-title' }, 'Copies on the loudspeakers'),
            h('div', { class: 'field check' }, this.copyOnDevices,
                h('label', { for: this.copyOnDevices.id = 'copy-on-devices' }, 'Keep a copy of the venue on its loudspeakers')),
            h('div', { class: 'actions-row' },
                h('button', { type: 'button', onclick: () => this.devicesOutcome.track(saveToDevicesNow(),
                    { busy: 'Sending\u2026', done: 'The venue copy goes to its loudspeakers now' }) }, 'Send the copy now'),
                h('button', { type: 'button', onclick: () => this.findRemote() }, 'Find copies on the loudspeakers'),
                this.openLatest),
            h('table', { class: 'plain', 'aria-label': 'Copies on the loudspeakers' },
                h('thead', {}, h('tr', {}, ['Venue', 'Saved', 'Format', 'Loudspeaker']
                    .map(title => h('th', { scope: 'col' }, title)))),
                this.remoteRows),
            this.remoteHint,
            this.devicesOutcome.element);
    }

    setCopyOnDevices(on) {
        this.devicesOutcome.track(Promise.all([saveToDevicesEnabled(on), saveSetting('SaveToDevices', on ? 1 : 0)]),
            { busy: 'Saving the setting\u2026', done: on ? 'Copies go to the loudspeakers' : 'No copies go to the loudspeakers' });
    }

    findRemote() {
        this.remoteRequest = '';
        this.devicesOutcome.track(fetchRemoteSaves().then(id => {
            this.remoteRequest = id;
            return id;
        }), { busy: 'Asking the loudspeakers\u2026' });
        this.render();
    }

    remoteResult() {
        return this.remoteRequest ? store.get('remoteSaves', this.remoteRequest) : null;
    }

    renderRemote() {
        const value = settingValue('SaveToDevices');
        this.copyOnDevices.checked = value === undefined ? true : Number(value) !== 0;
        const result = this.remoteResult();
        const list = result && Array.isArray(result.discovered) ? result.discovered : [];
        const latest = result && result.latest ? result.latest : {};
        this.remoteRows.replaceChildren(...list.map(entry => {
            const device = store.get('devices', text(entry.guid));
            const newest = text(entry.guid) === text(latest.guid) && Number(entry.timestamp) === Number(latest.timestamp);
            return h('tr', { class: newest ? 'selected' : null },
                h('th', { scope: 'row' }, text(entry.filename), newest ? h('span', { class: 'badge' }, 'newest') : null),
                h('td', {}, saveTime(entry.timestamp)), h('td', {}, text(entry.formatversion)),
                h('td', {}, device ? `${text(device.name)} (${text(device.ip)})` : text(entry.guid)));
        }));
        setText(this.remoteHint, !result ? '' : result.busy ? 'Asking the loudspeakers\u2026'
            : result.error ? `Not asked: ${result.error}` : list.length === 0 ? 'No loudspeaker holds a venue copy.'
                : latest.venuepath ? '' : 'The newest copy could not be fetched from its loudspeaker.');
        this.remoteHint.hidden = !this.remoteHint.textContent;
        this.openLatest.hidden = !(latest && latest.venuepath);
        if (result && !result.busy && !result.error && this.devicesOutcome.element.dataset.kind === 'busy')
            this.devicesOutcome.ok(`${list.length} ${list.length === 1 ? 'copy' : 'copies'} found`);
    }

    async openRemote() {
        const result = this.remoteResult();
        const latest = result && result.latest ? result.latest : null;
        if (!latest || !latest.venuepath)
            return;
        const name = text(latest.filename);
        if (!await keepWork(`Opening the loudspeakers\u2019 copy of “${name}”`, this.devicesOutcome))
            return;
        this.devicesOutcome.track(loadFromDevice({ path: folderOf(text(latest.venuepath)), name, guid: text(latest.guid) }),
            { busy: `Opening “${name}”\u2026`, done: reply => reply.project.warning || `Opened “${reply.project.name}” from the loudspeakers; not saved here yet` });
    }

    // ---- Rendering --------------------------------------------------------------------------------------

    // The button that has the focus inside the rows, to be focused again after they are rebuilt.
    focusedAction(body) {
        const active = document.activeElement;
        if (!active || !body.contains(active) || active.tagName !== 'BUTTON')
            return null;
        return { key: active.closest('tr').dataset.key, label: active.textContent };
    }

    restoreFocus(body, focused) {
        if (!focused)
            return;
        const row = Array.from(body.rows).find(candidate => candidate.dataset.key === focused.key);
        const button = row && Array.from(row.querySelectorAll('button')).find(b => b.textContent === focused.label);
        if (button)
            button.focus();
    }

    render() {
        if (!this.shown())
            return;
        this.renderVenue();
        this.renderRecovery();
        this.renderFiles();
        this.renderRecent();
        this.renderRemote();
    }
}

customElements.define('mv-projects', ProjectsView);
