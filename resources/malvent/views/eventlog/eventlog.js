// <mv-eventlog>: the event log of the program and its loudspeakers, newest first, a page of rows at
// a time, filtered by loudspeaker, category, lowest level and words; new rows arrive live. The rows
// shown (or all) are marked read, cleared or exported to a CSV file through the program's dialog.
// The loudspeakers' own logs are downloaded with their progress, and the download can be cancelled.

import { store } from '../../core/store.js';
import { View } from '../../core/view.js';
import { h, setText, field } from '../../core/dom.js';
import { Outcome } from '../../core/feedback.js';
import { problemsList } from '../../sources/problems.js';
import { ask } from '../projects/question.js';
import {
    startEventLog, currentRows, readEventLog, clearRows, markRead, exportRows, downloadLogs, cancelDownload,
    MAX_DOWNLOAD_DEVICES
} from '../../sources/eventlog.js';
import { startDiscovery } from '../../sources/discovery.js';

export const PAGE_ROWS = 100;
const ALL = '';

function timeText(stamp) {
    const value = Number(stamp);
    if (!isFinite(value) || value <= 0)
        return '';
    // Seconds in older records, milliseconds in newer.
    return new Date(value > 1e11 ? value : value * 1000).toLocaleString();
}

function options(select, values, allLabel) {
    const chosen = select.value;
    select.replaceChildren(h('option', { value: ALL }, allLabel), ...values.map(value => h('option', { value }, value)));
    select.value = values.includes(chosen) ? chosen : ALL;
}

class EventLogView extends View {
    connectedCallback() {
        if (this.built)
            return;
        this.built = true;
        startEventLog();
        startDiscovery();
        this.page = 0;
        this.chosen = new Set(); // guids chosen for a download
        this.download = ''; // the running download's request id

        this.source = h('select', { onchange: () => this.refilter() });
        this.category = h('select', { onchange: () => this.refilter() });
        this.level = h('input', { type: 'number', min: '0', max: '99', step: '1', value: '0',
            onchange: () => this.refilter() });
        this.words = h('input', { type: 'search', spellcheck: 'false', oninput: () => this.refilter() });
        this.count = h('p', { class: 'count', role: 'status' });
        this.rows = h('tbody');
        this.previous = h('button', { type: 'button', onclick: () => this.turn(-1) }, 'Newer rows');
        this.next = h('button', { type: 'button', onclick: () => this.turn(1) }, 'Older rows');
        this.pageText = h('span', { class: 'hint' });
        this.outcome = new Outcome();

        this.appendChild(h('section', { class: 'view eventlog-view', 'aria-labelledby': 'eventlog-title' },
            h('div', { class: 'view-head' }, h('h2', { id: 'eventlog-title' }, 'Event log'), this.count),
            problemsList(),
            h('div', { class: 'chooser', role: 'group', 'aria-label': 'Filters' },
                field('Loudspeaker', this.source), field('Category', this.category),
                field('Lowest level', this.level), field('Find', this.words)),
            h('div', { class: 'actions-row' },
                h('button', { type: 'button', onclick: () => this.refresh() }, 'Refresh'),
                h('button', { type: 'button', onclick: () => this.markShownRead() }, 'Mark shown rows read'),
                h('button', { type: 'button', onclick: () => this.exportShown() }, 'Export shown rows\u2026'),
                h('button', { type: 'button', onclick: () => this.exportAll() }, 'Export all\u2026'),
                h('button', { type: 'button', class: 'danger', onclick: () => this.clearShown() }, 'Clear shown rows')),
            this.outcome.element,
            h('table', { class: 'plain', 'aria-label': 'Event log rows' },
                h('thead', {}, h('tr', {}, ['Loudspeaker', 'Received', 'Level', 'Category', 'Event', 'Model']
                    .map(title => h('th', { scope: 'col' }, title)))),
                this.rows),
            h('div', { class: 'actions-row' }, this.previous, this.pageText, this.next),
            this.makeDownloadPanel()));

        store.watch('eventLog', () => this.render());
        store.watch('devices', () => this.render());
        store.watch('logDownload', () => this.render());
        this.render();
    }

    refresh() {
        this.outcome.track(readEventLog(), { busy: 'Reading the event log\u2026',
            done: rows => `${rows.length} ${rows.length === 1 ? 'row' : 'rows'} read` });
    }

    refilter() {
        this.page = 0;
        this.render();
    }

    turn(step) {
        this.page = Math.max(0, this.page + step);
        this.render();
    }

    // The rows that pass the filters, newest first.
    filtered() {
        const source = this.source.value;
        const category = this.category.value;
        const lowest = Number(this.level.value) || 0;
        const words = this.words.value.trim().toLowerCase();
        return currentRows().filter(row => (source === ALL || row.qnid === source) &&
            (category === ALL || row.category === category) && row.level >= lowest &&
            (!words || row.event.toLowerCase().includes(words) || row.qnid.toLowerCase().includes(words)));
    }

    shownFilter() {
        return this.source.value !== ALL || this.category.value !== ALL || Number(this.level.value) > 0 ||
            this.words.value.trim() !== '';
    }

    async clearShown() {
        const rows = this.filtered();
        if (rows.length === 0)
            return;
        const everything = !this.shownFilter();
        const choice = await ask({ title: everything ? 'Clear the whole event log?' : `Clear ${rows.length} rows?`,
            text: 'Cleared rows are gone from the program\u2019s event log.',
            answers: [{ label: 'Clear', value: 'clear', kind: 'danger' }, { label: 'Cancel', value: 'cancel' }],
            cancel: 'cancel' });
        if (choice === 'clear')
            this.outcome.track(clearRows(everything ? null : rows), { busy: 'Clearing\u2026',
                done: everything ? 'The event log was cleared' : `${rows.length} rows cleared` });
    }

    markShownRead() {
        const rows = this.filtered();
        this.outcome.track(markRead(this.shownFilter() ? rows : null), { busy: 'Marking\u2026',
            done: 'Marked read' });
    }

    exportShown() {
        const rows = this.filtered();
        if (rows.length === 0) {
            this.outcome.fail(new Error('No rows are shown'));
            return;
        }
        this.export(this.shownFilter() ? rows : null);
    }

    exportAll() {
        this.export(null);
    }

    export(rows) {
        this.outcome.track(exportRows(rows), { busy: 'Waiting for the program\u2019s save dialog\u2026',
            done: reply => String(reply.data.message || 'Exported') });
    }

    // ---- The loudspeakers' own logs ----------------------------------------------------------------

    makeDownloadPanel() {
        this.deviceList = h('div', { class: 'device-choices', role: 'group', 'aria-label': 'Loudspeakers to download' });
        this.consolidated = h('input', { type: 'checkbox', id: 'log-consolidated', checked: true });
        this.downloadButton = h('button', { type: 'button', onclick: () => this.startDownload() }, 'Download their logs');
        this.cancelButton = h('button', { type: 'button', hidden: true, onclick: () => this.stopDownload() },
            'Cancel the download');
        this.progress = h('progress', { max: '1', value: '0', hidden: true, 'aria-label': 'Download progress' });
        this.downloadOutcome = new Outcome();
        return h('section', { class: 'panel', 'aria-labelledby': 'log-download-title' },
            h('h3', { id: 'log-download-title' }, 'Logs kept on the loudspeakers'),
            this.deviceList,
            h('div', { class: 'field check' }, this.consolidated,
                h('label', { for: this.consolidated.id }, 'All into one file')),
            h('div', { class: 'actions-row' }, this.downloadButton, this.progress, this.cancelButton),
            this.downloadOutcome.element);
    }

    startDownload() {
        const guids = Array.from(this.chosen).filter(guid => store.get('devices', guid));
        if (guids.length === 0) {
            this.downloadOutcome.fail(new Error('Choose the loudspeakers first'));
            return;
        }
        if (guids.length > MAX_DOWNLOAD_DEVICES) {
            this.downloadOutcome.fail(new Error(`At most ${MAX_DOWNLOAD_DEVICES} loudspeakers at once`));
            return;
        }
        this.downloadOutcome.busy(`Downloading the logs of ${guids.length} ${guids.length === 1 ? 'loudspeaker' : 'loudspeakers'}\u2026`);
        downloadLogs(guids, { consolidated: this.consolidated.checked }).then(id => {
            this.download = id;
            this.render();
        }, error => this.downloadOutcome.fail(error));
    }

    stopDownload() {
        this.downloadOutcome.busy('Cancelling\u2026');
        cancelDownload().catch(error => this.downloadOutcome.fail(error));
    }

    renderDownload() {
        const devices = Array.from(store.all('devices').values())
            .sort((a, b) => String(a.name).localeCompare(String(b.name), undefined, { numeric: true }));
        const known = new Set(devices.map(device => device.guid));
        for (const guid of Array.from(this.chosen))
            if (!known.has(guid))
                this.chosen.delete(guid);
        const boxes = new Map(Array.from(this.deviceList.querySelectorAll('input')).map(box => [box.dataset.guid, box]));
        this.deviceList.replaceChildren(...devices.map(device => {
            const guid = String(device.guid);
            const box = boxes.get(guid) || h('input', { type: 'checkbox', id: `log-device-${guid}`, dataset: { guid },
                onchange: () => {
                    if (box.checked)
                        this.chosen.add(guid);
                    else
                        this.chosen.delete(guid);
                } });
            box.checked = this.chosen.has(guid);
            return h('div', { class: 'field check' }, box, h('label', { for: box.id }, String(device.name || guid)));
        }));
        const state = this.download ? store.get('logDownload', this.download) : null;
        const running = !!state && !state.complete;
        this.progress.hidden = !running;
        this.cancelButton.hidden = !running;
        this.downloadButton.disabled = running;
        if (state) {
            this.progress.value = state.progress;
            if (running)
                this.downloadOutcome.busy(`Downloading\u2026 ${Math.round(state.progress * 100)} %`);
            else if (state.canceled)
                this.downloadOutcome.ok(state.message || 'The download was cancelled');
            else if (state.failed)
                this.downloadOutcome.fail(new Error(state.message || 'The download failed'));
            else
                this.downloadOutcome.ok(state.message || 'The logs were downloaded');
            if (!running)
                this.download = '';
        }
    }

    render() {
        if (!this.shown())
            return;
        this.renderDownload();
        const all = currentRows();
        options(this.source, Array.from(new Set(all.map(row => row.qnid).filter(Boolean))).sort(), 'All');
        options(this.category, Array.from(new Set(all.map(row => row.category).filter(Boolean))).sort(), 'All');
        const rows = this.filtered();
        const pages = Math.max(1, Math.ceil(rows.length / PAGE_ROWS));
        this.page = Math.min(this.page, pages - 1);
        const shown = rows.slice(this.page * PAGE_ROWS, (this.page + 1) * PAGE_ROWS);
        this.rows.replaceChildren(...shown.map(row => h('tr', { class: row.isNew ? 'new' : null },
            h('th', { scope: 'row' }, row.qnid || row.senderGuid),
            h('td', {}, timeText(row.timeReceived)), h('td', {}, String(row.level)), h('td', {}, row.category),
            h('td', {}, row.event), h('td', {}, row.deviceType))));
        const known = store.get('eventLog', 'rows');
        const unread = all.filter(row => row.isNew).length;
        setText(this.count, !known ? 'Reading\u2026' : known.error ? `Not read: ${known.error}`
            : `${rows.length} of ${all.length} rows shown, ${unread} unread${known.cut ? ' (only the newest are kept here)' : ''}`);
        setText(this.pageText, `Page ${this.page + 1} of ${pages}`);
        this.previous.disabled = this.page === 0;
        this.next.disabled = this.page >= pages - 1;
    }
}

customElements.define('mv-eventlog', EventLogView);
