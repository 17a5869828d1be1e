// <mv-firmware>: the loudspeakers' firmware: the firmware index (the cloud's, fetched on request,
// or the copy kept on this computer), each version downloaded with its progress and a cancel, the
// downloaded package applied to the chosen loudspeakers with each one's progress and result, and
// which version each loudspeaker runs. A version can be skipped: it is no longer offered as newest
// for its class. A newer version of the program itself is offered for download and install.

import { store } from '../../core/store.js';
import { View } from '../../core/view.js';
import { h, setText, setAttr, text, field, linkStyles } from '../../core/dom.js';
import { Outcome, errorText, announce } from '../../core/feedback.js';
import { problemsList } from '../../sources/problems.js';
import { startDiscovery } from '../../sources/discovery.js';
import {
    startFirmware, fetchCloudIndex, download, cancelDownloads, deleteDownload, applyFirmware, skipVersion,
    unskipVersion, installSoftware, isDownloaded, downloadRunning, applyRunning, skippedVersion, compareVersions,
    worksWithThisProgram, APP_ID, SOFTWARE_CLASS
} from '../../sources/firmware.js';

linkStyles(new URL('./firmware.css', import.meta.url));

function sizeText(bytes) {
    if (!(bytes > 0))
        return '';
    if (bytes >= 1024 * 1024)
        return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
    return `${Math.max(1, Math.round(bytes / 1024))} kB`;
}

function isProgram(product) {
    return product.classname === APP_ID || product.classname.startsWith(`${APP_ID}.`);
}

// The versions a loudspeaker of this class is offered, newest first: not skipped and usable with
// this program.
function offered(product, currentVersion) {
    const skipped = skippedVersion(product.classname);
    return product.versions.filter(entry => entry.version !== skipped && entry.bndurl && entry.bndhash &&
        worksWithThisProgram(entry, currentVersion));
}

class FirmwareView extends View {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        startDiscovery();
        startFirmware();
        this.chosen = new Set();

        this.indexLine = h('p', { class: 'index-line' });
        this.indexOutcome = new Outcome('', () => 'Firmware index');
        this.checkButton = h('button', { type: 'button', class: 'primary', onclick: () => this.check() },
            'Check for updates');
        this.versionRows = h('tbody');
        this.versionHint = h('p', { class: 'hint' });
        this.cancelButton = h('button', { type: 'button', onclick: () => this.cancel() }, 'Cancel downloads');
        this.downloadOutcome = new Outcome('downloads-outcome', () => 'Firmware download');

        this.softwareText = h('p');
        this.softwareProgress = h('progress', { max: '100', value: '0', hidden: true,
            'aria-label': 'Download of the program' });
        this.softwareButtons = h('div', { class: 'actions-row' });
        this.softwareOutcome = new Outcome('', () => 'Software update');
        this.software = h('section', { class: 'software-offer', 'aria-label': 'Software update', hidden: true },
            h('h3', {}, 'A new version of Malvent'), this.softwareText,
            h('div', { class: 'actions-row' }, this.softwareButtons, this.softwareProgress),
            this.softwareOutcome.element);

        this.firmwareChoice = h('select', {});
        this.applyButton = h('button', { type: 'button', class: 'primary', onclick: () => this.apply() },
            'Apply to the chosen loudspeakers');
        this.applyOutcome = new Outcome('', () => 'Firmware update');
        this.speakerRows = h('tbody');
        this.speakerHint = h('p', { class: 'hint' });

        this.appendChild(h('section', { class: 'view firmware-view', 'aria-labelledby': 'firmware-title' },
            h('div', { class: 'view-head' }, h('h2', { id: 'firmware-title' }, 'Firmware')),
            problemsList(),
            this.software,
            h('section', { 'aria-label': 'Firmware index' },
                h('div', { class: 'actions-row' }, this.checkButton, this.indexLine),
                this.indexOutcome.element),
            h('table', { class: 'plain', 'aria-label': 'Firmware versions' },
                h('thead', {}, h('tr', {}, ['Version', 'Released', 'Size', 'Works with this Malvent', 'Download',
                    'Actions'].map(title => h('th', { scope: 'col' }, title)))),
                this.versionRows),
            this.versionHint,
            h('div', { class: 'actions-row' }, this.cancelButton), this.downloadOutcome.element,
            h('h3', {}, 'Loudspeakers'),
            h('div', { class: 'actions-row' }, field('Firmware to apply', this.firmwareChoice), this.applyButton),
            this.applyOutcome.element,
            h('table', { class: 'plain', 'aria-label': 'Loudspeakers\u2019 firmware' },
                h('thead', {}, h('tr', {}, ['Choose', 'Loudspeaker', 'Class', 'Runs', 'Newest offered', 'Update']
                    .map(title => h('th', { scope: 'col' }, title)))),
                this.speakerRows),
            this.speakerHint));

        for (const name of ['firmware', 'firmwareDownloads', 'firmwareApplies', 'devices'])
            store.watch(name, () => this.render());
        this.render();
    }

    currentVersion() {
        const versions = store.get('firmware', 'versions');
        return versions ? versions.currentVersion : '';
    }

    products() {
        const index = store.get('firmware', 'index');
        return index && Array.isArray(index.products) ? index.products : [];
    }

    // Every version of every product, with its product, by the file's hash.
    entryOf(hash) {
        for (const product of this.products())
            for (const entry of product.versions)
                if (entry.bndhash === hash)
                    return { product, entry };
        return null;
    }

    check() {
        this.indexOutcome.track(fetchCloudIndex(), { busy: 'Asking the cloud for the firmware index\u2026',
            done: () => 'The firmware index is up to date' });
    }

    cancel() {
        this.downloadOutcome.track(cancelDownloads(), { busy: 'Cancelling\u2026', done: 'Downloads cancelled' });
    }

    startDownload(product, entry, type, outcome) {
        const name = type === 'SOFTWARE' ? `Malvent ${entry.version}` : `${product.classname} ${entry.version}`;
        outcome.track(download(entry, type), { busy: `Starting the download of ${name}\u2026`,
            done: `Downloading ${name}` });
    }

    remove(product, entry) {
        this.downloadOutcome.track(deleteDownload(entry.bndhash), { busy: 'Deleting\u2026',
            done: `Deleted the download of ${product.classname} ${entry.version}` });
    }

    skip(product, entry, outcome) {
        outcome.track(skipVersion(product.classname, entry.version), { busy: 'Saving\u2026',
            done: `${entry.version} is skipped` });
    }

    unskip(product, outcome) {
        outcome.track(unskipVersion(product.classname), { busy: 'Saving\u2026',
            done: `Every version of ${product.classname} is offered again` });
    }

    async apply() {
        const found = this.entryOf(this.firmwareChoice.value);
        if (!found) {
            this.applyOutcome.fail(new Error('Choose a downloaded firmware first'));
            return;
        }
        const chosen = Array.from(this.chosen).filter(guid => store.get('devices', guid));
        if (chosen.length === 0) {
            this.applyOutcome.fail(new Error('Choose the loudspeakers to update'));
            return;
        }
        const wrong = chosen.filter(guid => text(store.get('devices', guid).className) !== found.product.classname);
        if (wrong.length) {
            const names = wrong.map(guid => text(store.get('devices', guid).name)).join(', ');
            this.applyOutcome.fail(new Error(`${found.product.classname} firmware does not fit ${names}`));
            return;
        }
        const busy = this.applyOutcome.busy(`Updating ${chosen.length} loudspeaker${chosen.length === 1 ? '' : 's'} to ` +
            `${found.entry.version}\u2026`);
        const refused = await applyFirmware(found.entry, chosen);
        if (busy !== this.applyOutcome.serial)
            return;
        if (refused.length)
            this.applyOutcome.fail(new Error(refused.map(({ guid, error }) =>
                `${text((store.get('devices', guid) || {}).name) || guid}: ${errorText(error)}`).join('; ')));
        else
            this.applyOutcome.ok(`Updating ${chosen.length} loudspeaker${chosen.length === 1 ? '' : 's'}; each shows its ` +
                'progress below');
    }

    install() {
        this.softwareOutcome.track(installSoftware(), { busy: 'Starting the installer\u2026',
            done: 'The installer starts; Malvent closes' });
    }

    render() {
        if (!this.shown())
            return;
        this.renderIndex();
        this.renderVersions();
        this.renderSoftware();
        this.renderSpeakers();
    }

    renderIndex() {
        const index = store.get('firmware', 'index');
        const fetch = store.get('firmware', 'fetch');
        let line = 'Reading the firmware index\u2026';
        if (index && index.error)
            line = `No firmware index: ${index.error}`;
        else if (index)
            line = index.source === 'cloud'
                ? `From the cloud, fetched at ${new Date(index.at).toLocaleTimeString()}`
                : 'The copy kept on this computer; check for updates to fetch the cloud\u2019s';
        setText(this.indexLine, line);
        this.checkButton.disabled = !!(fetch && fetch.busy);
    }

    renderVersions() {
        const current = this.currentVersion();
        const rows = [];
        let running = false;
        for (const product of this.products()) {
            if (isProgram(product))
                continue;
            const skipped = skippedVersion(product.classname);
            for (const entry of product.versions) {
                if (!entry.bndhash)
                    continue;
                const state = store.get('firmwareDownloads', entry.bndhash);
                const busy = downloadRunning(entry.bndhash);
                running = running || busy;
                const downloaded = isDownloaded(entry.bndhash);
                const works = worksWithThisProgram(entry, current);
                let words = downloaded ? 'Downloaded' : 'Not downloaded';
                if (busy)
                    words = `${Math.round(state.progress)} %`;
                else if (state && state.cancelled)
                    words = 'Cancelled';
                else if (state && state.failed)
                    words = `Failed: ${state.message || 'the download did not complete'}`;
                // A row is made again only when its actions change, so that a control keeps its focus
                // while the progress moves.
                const shape = JSON.stringify([product.classname, entry.version, entry.datetime, entry.size, works, busy, downloaded, skipped === entry.version,
                    !!(state && state.failed && !state.cancelled), !!entry.bndurl]);
                this.versionRowCache = this.versionRowCache || new Map();
                let row = this.versionRowCache.get(entry.bndhash);
                if (!row || row.shape !== shape) {
                    row = this.versionRow(product, entry, { busy, downloaded, works, skipped });
                    row.shape = shape;
                    this.versionRowCache.set(entry.bndhash, row);
                }
                this.reportEnd(product, entry, state);
                row.parts.progress.value = state ? state.progress : 0;
                setText(row.parts.state, words);
                rows.push(row);
            }
        }
        if (rows.length !== this.versionRows.children.length ||
            rows.some((row, i) => this.versionRows.children[i] !== row))
            this.versionRows.replaceChildren(...rows);
        for (const hash of Array.from(this.versionRowCache ? this.versionRowCache.keys() : []))
            if (!rows.some(row => row.dataset.hash === hash))
                this.versionRowCache.delete(hash);
        const index = store.get('firmware', 'index');
        setText(this.versionHint, index && !index.error && rows.length === 0 ? 'The index offers no firmware.' : '');
        this.versionHint.hidden = !this.versionHint.textContent;
        this.cancelButton.disabled = !running;

        // The downloaded packages, for the loudspeakers.
        const before = this.firmwareChoice.value;
        const options = [];
        for (const product of this.products())
            if (!isProgram(product))
                for (const entry of product.versions)
                    if (entry.bndhash && isDownloaded(entry.bndhash))
                        options.push(h('option', { value: entry.bndhash }, `${product.classname} ${entry.version}`));
        if (options.length === 0)
            options.push(h('option', { value: '' }, 'Nothing downloaded yet'));
        this.firmwareChoice.replaceChildren(...options);
        if (Array.from(this.firmwareChoice.options).some(option => option.value === before))
            this.firmwareChoice.value = before;
        this.firmwareChoice.disabled = !this.firmwareChoice.value;
    }

    // A download's end, said once on the downloads' outcome line.
    reportEnd(product, entry, state) {
        this.reportedEnds = this.reportedEnds || new Set();
        if (!state || !state.ended || state.type !== 'FIRMWARE' || this.reportedEnds.has(state.downloadId))
            return;
        this.reportedEnds.add(state.downloadId);
        const name = `${product.classname} ${entry.version}`;
        if (state.cancelled)
            this.downloadOutcome.ok(`The download of ${name} was cancelled`);
        else if (state.failed)
            this.downloadOutcome.fail(new Error(`The download of ${name} failed: ${state.message || 'it did not complete'}`));
        else
            this.downloadOutcome.ok(`Downloaded ${name}`);
    }

    versionRow(product, entry, { busy, downloaded, works, skipped }) {
        const state = store.get('firmwareDownloads', entry.bndhash);
        const progress = h('progress', { max: '100', value: '0',
            'aria-label': `Download of ${product.classname} ${entry.version}`, hidden: !busy });
        const words = h('span', { class: 'state' });
        const outcome = this.rowOutcome(entry.bndhash);
        const actions = [];
        if (!busy && !downloaded)
            actions.push(h('button', { type: 'button', disabled: !entry.bndurl || !works,
                onclick: () => this.startDownload(product, entry, 'FIRMWARE', this.downloadOutcome) }, 'Download'));
        if (downloaded && !busy)
            actions.push(h('button', { type: 'button', onclick: () => this.remove(product, entry) }, 'Delete download'));
        if (skipped === entry.version)
            actions.push(h('button', { type: 'button', onclick: () => this.unskip(product, outcome) }, 'Offer it again'));
        else
            actions.push(h('button', { type: 'button', onclick: () => this.skip(product, entry, outcome) },
                'Skip this version'));
        const row = h('tr', { dataset: { hash: entry.bndhash }, class: skipped === entry.version ? 'skipped' : null },
            h('th', { scope: 'row' }, `${product.classname} ${entry.version}`),
            h('td', {}, entry.datetime),
            h('td', {}, sizeText(entry.size)),
            h('td', {}, works ? 'Yes' : 'No'),
            h('td', { class: state && state.failed && !state.cancelled ? 'failed' : null }, progress, words),
            h('td', { class: 'actions' }, skipped === entry.version ? h('span', { class: 'tag' }, 'Skipped') : null,
                actions, outcome.element));
        row.parts = { progress, state: words };
        return row;
    }

    // An outcome line of a version's row, kept across renders.
    rowOutcome(hash) {
        this.outcomes = this.outcomes || new Map();
        if (!this.outcomes.has(hash))
            this.outcomes.set(hash, new Outcome());
        return this.outcomes.get(hash);
    }

    renderSoftware() {
        const current = this.currentVersion();
        const product = this.products().find(item => item.classname === SOFTWARE_CLASS);
        const newest = product && current ? offered(product, current)
            .find(entry => compareVersions(entry.version, current) > 0) : null;
        this.software.hidden = !newest;
        if (!newest)
            return;
        const state = store.get('firmwareDownloads', newest.bndhash);
        const busy = downloadRunning(newest.bndhash);
        const ready = state && state.complete && !state.failed;
        setText(this.softwareText, `Malvent ${newest.version} is available; this is ${current}.` +
            (newest.datetime ? ` Released ${newest.datetime}.` : ''));
        this.softwareProgress.hidden = !busy;
        this.softwareProgress.value = state ? state.progress : 0;
        const key = `${newest.version}|${busy}|${ready}|${state && state.failed}`;
        if (this.softwareKey === key)
            return;
        this.softwareKey = key;
        const buttons = [];
        if (ready)
            buttons.push(h('button', { type: 'button', class: 'primary', onclick: () => this.install() },
                'Install and restart'));
        else if (!busy)
            buttons.push(h('button', { type: 'button', class: 'primary',
                onclick: () => this.startDownload(product, newest, 'SOFTWARE', this.softwareOutcome) },
            `Download Malvent ${newest.version}`));
        else
            buttons.push(h('button', { type: 'button', onclick: () => this.cancel() }, 'Cancel download'));
        buttons.push(h('button', { type: 'button', onclick: () => this.skip(product, newest, this.softwareOutcome) },
            'Skip this version'));
        if (newest.readmeurl)
            buttons.push(h('a', { href: newest.readmeurl, target: '_blank', rel: 'noopener noreferrer' },
                'What is new'));
        this.softwareButtons.replaceChildren(...buttons);
        if (state && state.failed && !busy)
            this.softwareOutcome.fail(new Error(state.cancelled ? 'The download was cancelled'
                : `The download failed: ${state.message || 'it did not complete'}`));
    }

    renderSpeakers() {
        const current = this.currentVersion();
        const devices = Array.from(store.all('devices').values())
            .sort((a, b) => text(a.name).localeCompare(text(b.name)));
        const products = new Map(this.products().map(product => [product.classname, product]));
        for (const guid of Array.from(this.chosen))
            if (!store.get('devices', guid))
                this.chosen.delete(guid);
        this.rows = this.rows || new Map();
        const rows = devices.map(record => {
            const guid = record.guid;
            let row = this.rows.get(guid);
            if (!row) {
                const box = h('input', { type: 'checkbox', onchange: () => {
                    if (box.checked)
                        this.chosen.add(guid);
                    else
                        this.chosen.delete(guid);
                } });
                const bar = h('progress', { max: '100', value: '0' });
                row = h('tr', { dataset: { guid } }, h('td', {}, box), h('th', { scope: 'row' }), h('td'), h('td'),
                    h('td'), h('td', { class: 'update' }, bar, h('span', { class: 'state' })));
                row.parts = { box, bar, state: row.cells[5].lastChild };
                this.rows.set(guid, row);
            }
            const cells = row.cells;
            setAttr(row.parts.box, 'aria-label', `Choose ${text(record.name)}`);
            row.parts.box.checked = this.chosen.has(guid);
            setText(cells[1], record.name);
            setText(cells[2], record.className);
            setText(cells[3], record.version);
            const product = products.get(text(record.className));
            const newest = product ? offered(product, current)[0] : null;
            setText(cells[4], !newest ? '' : compareVersions(newest.version, record.version) > 0
                ? `${newest.version} (newer)` : `${newest.version} (runs it or newer)`);
            this.renderUpdate(row, record);
            return row;
        });
        for (const guid of Array.from(this.rows.keys()))
            if (!store.get('devices', guid))
                this.rows.delete(guid);
        if (rows.length !== this.speakerRows.children.length || rows.some((row, i) => this.speakerRows.children[i] !== row))
            this.speakerRows.replaceChildren(...rows);
        setText(this.speakerHint, rows.length === 0 ? 'No loudspeaker is found on the network.' : '');
        this.speakerHint.hidden = !this.speakerHint.textContent;
        this.applyButton.disabled = !this.firmwareChoice.value;
    }

    renderUpdate(row, record) {
        const update = store.get('firmwareApplies', record.guid);
        const { bar, state } = row.parts;
        setAttr(bar, 'aria-label', `Update of ${text(record.name)}`);
        bar.hidden = !update;
        let words = '';
        let kind = '';
        if (update) {
            bar.value = update.progress;
            if (update.failed) {
                kind = 'error';
                words = `Failed: ${update.message || update.status || 'the update did not complete'}`;
            } else if (update.complete) {
                kind = 'ok';
                words = text(record.version) === update.version ? `Updated, runs ${update.version}`
                    : `Updated; waiting for it to report ${update.version}`;
            } else {
                kind = 'busy';
                words = `${Math.round(update.progress)} %${update.status ? ` \u2014 ${update.status}` : ''}`;
            }
        }
        if (state.textContent !== words && (kind === 'ok' || kind === 'error'))
            announce(`${text(record.name)}: ${words}`);
        setAttr(state, 'data-kind', kind);
        setText(state, words);
        setAttr(row, 'data-updating', applyRunning(record.guid) ? 'true' : 'false');
    }
}

customElements.define('mv-firmware', FirmwareView);
