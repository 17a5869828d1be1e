// The views the page offers, in the order of its navigation. A new view is one entry here and a
// folder of its own under views/ holding its module (which defines the custom element named by
// "tag") and its test page; nothing else changes.

export const views = [
    { id: 'loudspeakers', label: 'Loudspeakers', tag: 'mv-loudspeakers', module: './loudspeakers/loudspeakers.js' },
    { id: 'venue', label: 'Venue', tag: 'mv-venue', module: './venue/venue.js' },
    { id: 'pairing', label: 'Pairing', tag: 'mv-pairing', module: './pairing/pairing.js' },
    { id: 'presets', label: 'Presets', tag: 'mv-presets', module: './presets/presets.js' },
    { id: 'tuning', label: 'Tuning', tag: 'mv-tuning', module: './tuning/tuning.js' },
    { id: 'eq', label: 'EQ', tag: 'mv-eq', module: './eq/eq.js' },
    { id: 'meters', label: 'Meters', tag: 'mv-meters', module: './meters/meters.js' },
    { id: 'network', label: 'Network', tag: 'mv-network', module: './network/network.js' },
    { id: 'projects', label: 'Projects', tag: 'mv-projects', module: './projects/projects.js' },
    { id: 'designimport', label: 'Design import', tag: 'mv-designimport', module: './designimport/designimport.js' },
    { id: 'firmware', label: 'Firmware', tag: 'mv-firmware', module: './firmware/firmware.js' },
    { id: 'eventlog', label: 'Event log', tag: 'mv-eventlog', module: './eventlog/eventlog.js' },
    { id: 'settings', label: 'Settings', tag: 'mv-settings', module: './settings/settings.js' },
    { id: 'console', label: 'Console', tag: 'mv-console', module: './console/console.js' }
];

export function findView(id) {
    return views.find(view => view.id === id) || null;
}

// Loads the view's module (once) and makes its element.
export async function createView(view) {
    await import(new URL(view.module, import.meta.url).href);
    return document.createElement(view.tag);
}
