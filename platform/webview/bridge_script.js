// Installed by the web-process extension into a bundle page's script window
// before any of the page's own script runs. Receives the native entry points
// and returns the functions the extension keeps for the page. `members`: the
// names the program declares on window.external.
(function (call, popup, report, notify, popupPrefix, members, originFromHost) {
  'use strict';
  var slice = Array.prototype.slice;
  var notMembers = { then: 1, toJSON: 1, toString: 1, valueOf: 1, constructor: 1, inspect: 1 };
  var declared = Object.create(null);
  members.forEach(function (name) { declared[name] = true; });

  // window.external: every member name goes to the host, which decides
  // whether it exists (an unknown one becomes an exception); `in` answers
  // for the declared names.
  var external = new Proxy(Object.create(null), {
    get: function (target, name) {
      if (typeof name !== 'string' || notMembers.hasOwnProperty(name)) return undefined;
      return function () { return call.apply(null, [name].concat(slice.call(arguments))); };
    },
    has: function (target, name) { return typeof name === 'string' && declared[name] === true; },
    set: function () { return false; },
    defineProperty: function () { return false; },
    deleteProperty: function () { return false; }
  });
  Object.defineProperty(window, 'external', { value: external, enumerable: false, configurable: false, writable: false });

  // Where the window is on the screen: where the display system tells the
  // view nothing of it (Wayland), the host says, as its windows are where it
  // put them.
  if (originFromHost) {
    var origin = function (axis) { return function () { return Number(popup('origin', axis)) || 0; }; };
    [['screenLeft', 0], ['screenX', 0], ['screenTop', 1], ['screenY', 1]].forEach(function (p) {
      Object.defineProperty(window, p[0], { get: origin(p[1]), enumerable: true, configurable: false });
    });
  }

  // Page-made popups: a document to fill at once, shown outside the page's window.
  var popupCount = 0;
  function createPopup() {
    var id = ++popupCount;
    var w = window.open('about:blank#' + popupPrefix + id, popupPrefix + id);
    if (!w) throw new Error('createPopup: no popup window');
    var p = {
      document: w.document,
      show: function (x, y, width, height, element) {
        var ex = 0, ey = 0, relative = false;
        if (element && typeof element.getBoundingClientRect === 'function') {
          var r = element.getBoundingClientRect();
          ex = r.left; ey = r.top; relative = true;
        }
        popup('show', id, Math.round(Number(x) || 0), Math.round(Number(y) || 0),
              Math.max(1, Math.round(Number(width) || 0)), Math.max(1, Math.round(Number(height) || 0)),
              relative, Math.round(ex), Math.round(ey));
      },
      hide: function () { popup('hide', id); }
    };
    Object.defineProperty(p, 'isOpen', { get: function () { return !!popup('state', id); }, enumerable: true });
    return p;
  }
  Object.defineProperty(window, 'createPopup', { value: createPopup, enumerable: false, configurable: false, writable: false });

  // Errors no script handled (a window.onerror returning true handles one).
  window.addEventListener('error', function (e) {
    if (!e || typeof e.lineno !== 'number') return;
    // Decided after every handler has run (a task, not a microtask: those
    // run between the handlers).
    setTimeout(function () {
      if (e.defaultPrevented) return;
      try { report(e.lineno | 0, e.colno | 0, String(e.message), String(e.filename || location.href)); } catch (ignored) {}
    }, 0);
  });

  // Document events the host asked for.
  function describe(el) {
    if (!el || el.nodeType !== 1) return null;
    return String(el.tagName) + '#' + String(el.id || '');
  }
  var hooks = {};
  function hook(type, on) {
    var target = type === 'beforeunload' ? window : document;
    if (hooks[type]) { target.removeEventListener(type, hooks[type], true); delete hooks[type]; }
    if (!on) return true;
    hooks[type] = function (e) {
      try { notify(type, describe(e.target), describe(e.relatedTarget)); } catch (ignored) {}
    };
    target.addEventListener(type, hooks[type], true);
    return true;
  }
  // Key presses the document had: the program waits for the page to have
  // taken the keys it gave the view before it takes the page's text.
  var keysSeen = 0;
  window.addEventListener('keydown', function () { ++keysSeen; }, true);
  function seen() { return keysSeen; }
  return { hook: hook, keysSeen: seen };
})
