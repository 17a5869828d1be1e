// What the back end told the page, and nothing else: one map of records per collection. Sources
// (sources/*.js) write into it from replies and pushes; views render from it and keep no copy of
// their own, so every view shows the same, latest word of the program.
//
//   import { store } from './store.js';
//   store.put('devices', guid, record);          // replaces the record
//   store.patch('devices', guid, { locating });  // merges fields into it (creates it when absent)
//   store.remove('devices', guid);
//   store.replace('devices', entries);           // the whole collection, from [key, record] pairs
//   store.get('devices', guid); store.all('devices');   // read only: never change what they give
//   const stop = store.watch('devices', changed => ...);
//       // changed: the Set of keys written since the last call; once per frame at most, so that
//       // a burst of pushes costs one render
//
// A new collection needs nothing but its name.

const FALLBACK_MS = 100; // when no frame comes (a hidden page), changes still go out

class Store {
    constructor() {
        this.collections = new Map(); // name -> Map(key -> record)
        this.watchers = new Map();    // name -> Set of callbacks
        this.changed = new Map();     // name -> Set of keys written since the last flush
        this.scheduled = false;
        this.flush = this.flush.bind(this);
    }

    collection(name) {
        let map = this.collections.get(name);
        if (!map) {
            map = new Map();
            this.collections.set(name, map);
        }
        return map;
    }

    get(name, key) {
        return this.collection(name).get(key);
    }

    all(name) {
        return this.collection(name);
    }

    put(name, key, record) {
        this.collection(name).set(key, record);
        this.mark(name, key);
    }

    patch(name, key, fields) {
        const map = this.collection(name);
        map.set(key, Object.assign({}, map.get(key), fields));
        this.mark(name, key);
    }

    remove(name, key) {
        if (this.collection(name).delete(key))
            this.mark(name, key);
    }

    replace(name, entries) {
        const map = this.collection(name);
        for (const key of map.keys())
            this.mark(name, key);
        map.clear();
        for (const [key, record] of entries) {
            map.set(key, record);
            this.mark(name, key);
        }
        this.mark(name, null);
    }

    watch(name, callback) {
        if (!this.watchers.has(name))
            this.watchers.set(name, new Set());
        this.watchers.get(name).add(callback);
        return () => this.watchers.get(name).delete(callback);
    }

    mark(name, key) {
        if (!this.changed.has(name))
            this.changed.set(name, new Set());
        if (key !== null)
            this.changed.get(name).add(key);
        if (this.scheduled)
            return;
        this.scheduled = true;
        window.requestAnimationFrame(this.flush);
        this.fallback = window.setTimeout(this.flush, FALLBACK_MS);
    }

    flush() {
        if (!this.scheduled)
            return;
        this.scheduled = false;
        window.clearTimeout(this.fallback);
        const changed = this.changed;
        this.changed = new Map();
        for (const [name, keys] of changed) {
            const watchers = this.watchers.get(name);
            if (!watchers)
                continue;
            for (const callback of Array.from(watchers)) {
                try {
                    callback(keys);
                } catch (e) {
                    console.error('A view failed to render', name, e);
                }
            }
        }
    }
}

export const store = new Store();
