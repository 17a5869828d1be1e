// Elements built from data without ever parsing markup: device texts stay text.
//
//   h('button', { type: 'button', class: 'primary', onclick: fn, 'aria-pressed': 'false' }, 'Identify')
//
// Properties: "class" sets the class list, "on<event>" adds a listener, "dataset" an object of data
// attributes; a value of true sets an empty attribute, false or null leaves it out; children are
// nodes or texts (texts become text nodes), nested arrays are flattened, null is skipped.

export function h(tag, props, ...children) {
    const element = document.createElement(tag);
    for (const [name, value] of Object.entries(props || {})) {
        if (value === null || value === undefined || value === false)
            continue;
        if (name === 'class')
            element.className = value;
        else if (name === 'dataset')
            Object.assign(element.dataset, value);
        else if (name.startsWith('on') && typeof value === 'function')
            element.addEventListener(name.slice(2), value);
        else if (name === 'value' || name === 'checked' || name === 'disabled' || name === 'hidden')
            element[name] = value;
        else
            element.setAttribute(name, value === true ? '' : String(value));
    }
    append(element, children);
    return element;
}

function append(element, children) {
    for (const child of children) {
        if (child === null || child === undefined || child === false)
            continue;
        if (Array.isArray(child))
            append(element, child);
        else if (child instanceof Node)
            element.appendChild(child);
        else
            element.appendChild(document.createTextNode(String(child)));
    }
}

// Sets an element's text only when it changed (no layout work for an unchanged value).
export function setText(element, text) {
    const value = text === undefined || text === null ? '' : String(text);
    if (element.textContent !== value)
        element.textContent = value;
}

// Sets an attribute only when it changed: an unchanged write still costs style and accessibility work.
export function setAttr(element, name, value) {
    const text = String(value);
    if (element.getAttribute(name) !== text)
        element.setAttribute(name, text);
}

export function clear(element) {
    while (element.firstChild)
        element.removeChild(element.firstChild);
}

// A value as text: nothing for undefined and null.
export function text(value) {
    return value === undefined || value === null ? '' : String(value);
}

// A labelled field: the label names the input (its accessible name), an optional hint follows.
export function field(label, input, hint) {
    input.id = input.id || uid('field');
    return h('div', { class: 'field' }, h('label', { for: input.id }, label), input,
        hint ? h('span', { class: 'hint' }, hint) : null);
}

// A unique id for label and description links.
let nextId = 1;
export function uid(prefix) {
    return `${prefix || 'id'}-${nextId++}`;
}

// Links a style sheet of a view's own, by its address, once per page.
const linked = new Set();
export function linkStyles(href) {
    const address = String(href);
    if (linked.has(address))
        return;
    linked.add(address);
    document.head.appendChild(h('link', { rel: 'stylesheet', href: address }));
}
