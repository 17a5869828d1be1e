// The venue's structure as a tree: system groups, their positions and the speakers of each
// position, section by section, in the venue's own order. A tree for assistive technology too:
// one item at a time takes the focus (the arrow keys move it, Right and Left open and close an
// item, Enter or Space chooses it), and each item is named by its name, its other facts its
// description. Groups start open, positions closed, so that a venue of hundreds of speakers
// shows its outline first. A speaker item is a place to drop a loudspeaker on.
//
//   const tree = new VenueTree({ label: 'System groups', choose: (kind, id) => ... });
//   tree.render(entries);   // entries: [{kind, id, name, meta, description?, colour?, children: [...]}]

import { h, setText, setAttr } from '../../core/dom.js';

const LEVEL_OPEN = { group: true, position: false, speaker: false, userGroup: false };

export class VenueTree {
    constructor({ label, choose }) {
        this.choose = choose;
        this.items = new Map(); // key -> {li, row, label, meta, swatch, list, entry}
        this.open = new Map(); // key -> whether the user opened (true) or closed (false) it
        this.selected = '';
        this.focusKey = '';
        this.element = h('ul', { class: 'venue-tree', role: 'tree', 'aria-label': label });
        this.element.addEventListener('keydown', event => this.key(event));
        this.element.addEventListener('click', event => this.click(event));
        this.element.addEventListener('dblclick', event => {
            const item = this.itemOf(event.target);
            if (item && item.entry.children.length)
                this.toggle(item.entry);
        });
    }

    static keyOf(kind, id) {
        return `${kind}:${id}`;
    }

    isOpen(entry) {
        const key = VenueTree.keyOf(entry.kind, entry.id);
        return this.open.has(key) ? this.open.get(key) : !!LEVEL_OPEN[entry.kind];
    }

    setSelected(kind, id) {
        this.selected = kind && id ? VenueTree.keyOf(kind, id) : '';
        for (const [key, item] of this.items)
            setAttr(item.li, 'aria-selected', key === this.selected ? 'true' : 'false');
    }

    // Opens (or closes) every item that has children.
    setAllOpen(entries, open) {
        for (const entry of entries) {
            if (!entry.children.length)
                continue;
            this.open.set(VenueTree.keyOf(entry.kind, entry.id), open);
            this.setAllOpen(entry.children, open);
        }
    }

    // Opens the items above the chosen one, so that it can be shown.
    reveal(keys) {
        for (const key of keys)
            this.open.set(key, true);
    }

    render(entries) {
        const seen = new Set();
        this.fill(this.element, entries, 1, seen);
        for (const [key, item] of this.items)
            if (!seen.has(key)) {
                item.li.remove();
                this.items.delete(key);
            }
        // One item takes the focus from the keyboard: the focused, else the chosen, else the first.
        if (!this.items.has(this.focusKey))
            this.focusKey = this.items.has(this.selected) ? this.selected : (entries.length ?
                VenueTree.keyOf(entries[0].kind, entries[0].id) : '');
        for (const [key, item] of this.items)
            setAttr(item.li, 'tabindex', key === this.focusKey ? '0' : '-1');
    }

    fill(list, entries, level, seen) {
        let before = null;
        entries.forEach((entry, index) => {
            const key = VenueTree.keyOf(entry.kind, entry.id);
            seen.add(key);
            let item = this.items.get(key);
            if (!item) {
                item = this.makeItem(key, entry.kind);
                this.items.set(key, item);
            }
            item.entry = entry;
            this.updateItem(item, entry, level, index, entries.length);
            const next = before ? before.nextSibling : list.firstChild;
            if (next !== item.li)
                list.insertBefore(item.li, next);
            before = item.li;
            if (entry.children.length && this.isOpen(entry)) {
                if (!item.list) {
                    item.list = h('ul', { role: 'group' });
                    item.li.appendChild(item.list);
                }
                this.fill(item.list, entry.children, level + 1, seen);
            } else if (item.list) {
                item.list.remove();
                item.list = null;
            }
        });
        // Whatever the list still holds after its entries is gone.
        while (before ? before.nextSibling : list.firstChild) {
            const stale = before ? before.nextSibling : list.firstChild;
            stale.remove();
        }
    }

    makeItem(key, kind) {
        const twisty = h('span', { class: 'twisty', 'aria-hidden': 'true' });
        const swatch = h('span', { class: 'swatch', 'aria-hidden': 'true' });
        const label = h('span', { class: 'tree-label' });
        const meta = h('span', { class: 'tree-meta' });
        const row = h('div', { class: 'tree-row' }, twisty, swatch, label, meta);
        const li = h('li', { role: 'treeitem', class: `tree-${kind}`, dataset: { key } }, row);
        return { li, row, label, meta, swatch, twisty, list: null };
    }

    updateItem(item, entry, level, index, count) {
        const { li } = item;
        setAttr(li, 'aria-level', level);
        setAttr(li, 'aria-posinset', index + 1);
        setAttr(li, 'aria-setsize', count);
        setAttr(li, 'aria-label', entry.name);
        setAttr(li, 'aria-description', entry.description || entry.meta);
        setAttr(li, 'aria-selected', VenueTree.keyOf(entry.kind, entry.id) === this.selected ? 'true' : 'false');
        if (entry.children.length)
            setAttr(li, 'aria-expanded', this.isOpen(entry) ? 'true' : 'false');
        else if (li.hasAttribute('aria-expanded'))
            li.removeAttribute('aria-expanded');
        if (entry.kind === 'speaker')
            setAttr(li, 'data-drop-speaker', entry.id);
        if (entry.state !== undefined)
            setAttr(li, 'data-state', entry.state);
        setText(item.twisty, entry.children.length ? (this.isOpen(entry) ? '\u25be' : '\u25b8') : '');
        setText(item.label, entry.name);
        setText(item.meta, entry.meta);
        item.swatch.hidden = !entry.colour;
        if (entry.colour && item.swatch.style.background !== entry.colour)
            item.swatch.style.background = entry.colour;
    }

    itemOf(target) {
        const li = target && target.closest ? target.closest('li[role="treeitem"]') : null;
        return li && this.element.contains(li) ? this.items.get(li.dataset.key) || null : null;
    }

    click(event) {
        const item = this.itemOf(event.target);
        if (!item)
            return;
        this.focusItem(item);
        if (event.target.classList.contains('twisty') && item.entry.children.length) {
            this.toggle(item.entry);
            return;
        }
        this.choose(item.entry.kind, item.entry.id);
    }

    toggle(entry) {
        const key = VenueTree.keyOf(entry.kind, entry.id);
        this.open.set(key, !this.isOpen(entry));
        if (this.onToggle)
            this.onToggle();
    }

    focusItem(item) {
        const key = item.li.dataset.key;
        if (this.focusKey !== key) {
            const old = this.items.get(this.focusKey);
            if (old)
                old.li.setAttribute('tabindex', '-1');
            this.focusKey = key;
            item.li.setAttribute('tabindex', '0');
        }
        item.li.focus({ preventScroll: false });
    }

    // The items a user can reach, in their order on screen.
    visible() {
        return Array.from(this.element.querySelectorAll('li[role="treeitem"]'))
            .map(li => this.items.get(li.dataset.key)).filter(Boolean);
    }

    key(event) {
        const item = this.itemOf(event.target);
        if (!item || event.target !== item.li)
            return;
        const list = this.visible();
        const at = list.indexOf(item);
        const entry = item.entry;
        const parentLi = item.li.parentElement && item.li.parentElement.closest('li[role="treeitem"]');
        let next = null;
        switch (event.key) {
        case 'ArrowDown':
            next = list[at + 1];
            break;
        case 'ArrowUp':
            next = list[at - 1];
            break;
        case 'Home':
            next = list[0];
            break;
        case 'End':
            next = list[list.length - 1];
            break;
        case 'ArrowRight':
            if (entry.children.length && !this.isOpen(entry)) {
                this.toggle(entry);
            } else if (entry.children.length) {
                next = list[at + 1];
            }
            break;
        case 'ArrowLeft':
            if (entry.children.length && this.isOpen(entry))
                this.toggle(entry);
            else if (parentLi)
                next = this.items.get(parentLi.dataset.key);
            break;
        case 'Enter':
        case ' ':
            this.choose(entry.kind, entry.id);
            break;
        default:
            return;
        }
        event.preventDefault();
        if (next)
            this.focusItem(next);
    }
}
