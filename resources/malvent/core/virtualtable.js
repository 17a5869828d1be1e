// A table of many rows of which only those in sight (and a few around them) are in the document,
// so that hundreds of rows that change all the time cost no more than a screenful. It stays a
// table for assistive technology: aria-rowcount gives the whole count and each row its
// aria-rowindex.
//
//   const table = new VirtualTable({
//       label: 'Loudspeakers',                              // the table's accessible name
//       columns: ['Name', 'Model', ...],                    // header texts
//       makeRow: key => tr,                                 // a row with its cells, for the key
//       updateRow: (tr, key) => {...},                      // brings a row up to date
//   });
//   parent.appendChild(table.element);
//   table.setKeys(keysInOrder);                             // the rows, in the order shown
//   table.update(changedKeys);                              // rows whose data changed

import { h, setAttr } from './dom.js';

const OVERSCAN = 8;
const DEFAULT_ROW_HEIGHT = 36;

export class VirtualTable {
    constructor({ label, columns, makeRow, updateRow }) {
        this.makeRow = makeRow;
        this.updateRow = updateRow;
        this.keys = [];
        this.rendered = new Map(); // key -> tr in the document
        this.rowHeight = 0;
        this.columns = columns.length;
        this.topSpacer = h('tr', { class: 'vt-spacer', 'aria-hidden': 'true' },
            h('td', { colspan: String(columns.length) }));
        this.bottomSpacer = h('tr', { class: 'vt-spacer', 'aria-hidden': 'true' },
            h('td', { colspan: String(columns.length) }));
        this.body = h('tbody', {}, this.topSpacer, this.bottomSpacer);
        this.table = h('table', { class: 'vt-table', 'aria-label': label, 'aria-rowcount': '1' },
            h('thead', {}, h('tr', { 'aria-rowindex': '1' }, columns.map(text => h('th', { scope: 'col' }, text)))),
            this.body);
        this.element = h('div', { class: 'vt-scroller', tabindex: '0', role: 'region', 'aria-label': label },
            this.table);
        this.scheduled = false;
        this.element.addEventListener('scroll', () => this.schedule(), { passive: true });
        if (window.ResizeObserver)
            new ResizeObserver(() => {
                this.rowHeight = 0; // a zoom or a new scale changes it
                this.schedule();
            }).observe(this.element);
    }

    // How many columns show (a view may hide some with its styles): the spacer rows span them.
    setShownColumns(count) {
        for (const spacer of [this.topSpacer, this.bottomSpacer])
            spacer.firstChild.setAttribute('colspan', String(count));
    }

    setKeys(keys) {
        this.keys = keys;
        this.index = new Map(keys.map((key, i) => [key, i]));
        setAttr(this.table, 'aria-rowcount', keys.length + 1);
        this.render();
    }

    update(changed) {
        for (const key of changed) {
            const row = this.rendered.get(key);
            if (row)
                this.updateRow(row, key);
        }
    }

    // Brings the key's row into sight.
    reveal(key) {
        const position = this.index ? this.index.get(key) : undefined;
        if (position === undefined)
            return;
        const height = this.measure();
        const top = position * height;
        const view = this.element.clientHeight - this.headerHeight();
        if (top < this.element.scrollTop || top + height > this.element.scrollTop + view)
            this.element.scrollTop = Math.max(0, top - view / 2);
        this.render();
    }

    rowFor(key) {
        return this.rendered.get(key) || null;
    }

    schedule() {
        if (this.scheduled)
            return;
        this.scheduled = true;
        window.requestAnimationFrame(() => {
            this.scheduled = false;
            this.render();
        });
    }

    headerHeight() {
        const head = this.table.tHead;
        return head ? head.getBoundingClientRect().height : 0;
    }

    measure() {
        if (!this.rowHeight) {
            for (const row of this.rendered.values()) {
                const height = row.getBoundingClientRect().height;
                if (height > 0) {
                    this.rowHeight = height;
                    break;
                }
            }
        }
        return this.rowHeight || DEFAULT_ROW_HEIGHT;
    }

    render() {
        const height = this.measure();
        const view = Math.max(this.element.clientHeight - this.headerHeight(), height * 10);
        const first = Math.max(0, Math.floor(this.element.scrollTop / height) - OVERSCAN);
        const last = Math.min(this.keys.length, Math.ceil((this.element.scrollTop + view) / height) + OVERSCAN);
        const wanted = this.keys.slice(first, last);
        const keep = new Set(wanted);

        for (const [key, row] of this.rendered) {
            if (keep.has(key))
                continue;
            if (row.contains(document.activeElement))
                this.element.focus({ preventScroll: true }); // the focus stays in the list
            row.remove();
            this.rendered.delete(key);
        }
        let before = this.topSpacer;
        wanted.forEach((key, offset) => {
            let row = this.rendered.get(key);
            if (!row) {
                row = this.makeRow(key);
                this.updateRow(row, key);
                this.rendered.set(key, row);
            }
            setAttr(row, 'aria-rowindex', first + offset + 2);
            if (before.nextSibling !== row)
                this.body.insertBefore(row, before.nextSibling);
            before = row;
        });
        const top = `${first * height}px`;
        const bottom = `${(this.keys.length - last) * height}px`;
        if (this.topSpacer.firstChild.style.height !== top)
            this.topSpacer.firstChild.style.height = top;
        if (this.bottomSpacer.firstChild.style.height !== bottom)
            this.bottomSpacer.firstChild.style.height = bottom;
        if (this.topSpacer.hidden !== (first === 0))
            this.topSpacer.hidden = first === 0;
        if (this.bottomSpacer.hidden !== (last >= this.keys.length))
            this.bottomSpacer.hidden = last >= this.keys.length;
        if (!this.rowHeight && this.rendered.size)
            this.measure();
    }
}
