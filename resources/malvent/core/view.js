// The base of a view's custom element: while the view is hidden (another view is shown) it does
// not render; it renders once when it is shown again.
//
//   class MyView extends View {
//       render() {
//           if (!this.shown())
//               return;
//           ...
//       }
//   }
// `built` is set by the view once its parts exist.

export class View extends HTMLElement {
    static get observedAttributes() {
        return ['hidden'];
    }

    attributeChangedCallback() {
        if (this.built && !this.hidden && this.stale)
            this.render();
    }

    // Whether to render now; when hidden, the render is owed until the view is shown.
    shown() {
        this.stale = this.hidden;
        return !this.hidden;
    }
}
