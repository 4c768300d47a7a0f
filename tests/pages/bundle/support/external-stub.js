/*
 * A recording stand-in for the program's `external` object, for the bundle
 * pages shown in a plain browser. Every call is recorded in
 * window.__vxo.calls (and logged to the console). It also plays the host's
 * part in a small way: "VXO://102|LOGIN" fills the login page with the
 * saved values, command 108 shows a page in an in-page window (an iframe),
 * 111 calls a function of that page, 101 hands the account over to the main
 * page and closes the login window, 109 and 113 size and caption. Like the
 * program, it keeps the dialog's draft when the dialog is replaced (108),
 * closed (window.__vxo.closeWindow("2")) or asks (its state's `keep`).
 *
 * window.__vxoHost (set before the page's scripts run), or the same object
 * as JSON in localStorage "vxoHost", configures it:
 *   emulate: false      record only, open no windows
 *   saved: [user, password, savePsw, autoLogin, autoStart]   values for App_SetInfo
 *   proxy: [host, port, user, password]   the proxy page's values (115|GET)
 */
(function () {
  'use strict';
  var rec = window.__vxo = window.__vxo || { calls: [] };
  function cfg() {
    var c = window.__vxoHost;
    try { if (!c && window.top.__vxoHost) c = window.top.__vxoHost; } catch (e) { }
    try { if (!c && window.localStorage.getItem('vxoHost')) c = JSON.parse(window.localStorage.getItem('vxoHost')); } catch (e) { }
    return c || {};
  }

  function fields(cmd) {
    var m = /^vxo:\/\/([^|]*)\|?([\s\S]*)$/i.exec(cmd);
    if (!m) return null;
    return { code: parseInt(m[1], 10), fields: m[2] === '' && cmd.indexOf('|') < 0 ? [] : m[2].split('|') };
  }

  // ---- the host's part, kept in the top window
  function Host() {
    this.frames = {};
    this.pending = {};
  }
  Host.prototype.frameFor = function (type) {
    type = (String(type) === '1') ? '1' : '2';
    return this.frames[type];
  };
  Host.prototype.open = function (file, type, left, top) {
    type = (String(type) === '1') ? '1' : '2';
    var self = this;
    var f = this.frames[type];
    // A new page replaces the one on show, which unloads (as in the
    // program): a page that differs only after "#" would not reload.
    if (f && type === '2') {
      keepDialogDraft(true);
      f.parentNode.removeChild(f);
      f = null;
    }
    if (!f) {
      f = window.top.document.createElement('iframe');
      f.className = 'vxo-host-window';
      f.setAttribute('frameBorder', '0');
      f.style.cssText = 'position:absolute;z-index:20000;border:1px solid #22477f;box-shadow:2px 2px 8px rgba(0,0,0,.35);background:#fff;';
      window.top.document.body.appendChild(f);
      this.frames[type] = f;
    }
    var x = parseInt(left, 10), y = parseInt(top, 10);
    if (isNaN(x) || x < 0) x = type === '1' ? 20 : 280;
    if (isNaN(y) || y < 0) y = 40;
    x -= (window.top.screenX || 0); y -= (window.top.screenY || 0);
    f.style.left = Math.max(0, x) + 'px';
    f.style.top = Math.max(0, y) + 'px';
    f.style.width = '250px';
    f.style.height = '300px';
    f.style.display = 'block';
    this.pending[type] = [];
    f.onload = function () {
      try {
        var b = f.contentDocument.body;
        f.style.width = b.offsetWidth + 'px';
        f.style.height = b.offsetHeight + 'px';
      } catch (e) { }
      var q = self.pending[type] || [];
      self.pending[type] = null;
      for (var i = 0; i < q.length; i++) q[i]();
    };
    f.src = '/bundle/' + file;
  };
  Host.prototype.whenReady = function (type, fn) {
    type = (String(type) === '1') ? '1' : '2';
    if (!this.frames[type] || this.frames[type].style.display === 'none') return;
    if (this.pending[type]) this.pending[type].push(fn); else fn();
  };
  Host.prototype.command = function (sourceWin, cmd) {
    var p = fields(cmd);
    if (!p) return;
    var f = p.fields, self = this;
    switch (p.code) {
      case 102:
        if (f[0] === 'LOGIN' && cfg().saved) {
          var s = cfg().saved;
          sourceWin.App_SetInfo(s[0], s[1], s[2], s[3], s[4]);
        }
        break;
      case 115:
        if (f[0] === 'GET' && cfg().proxy) {
          var x = cfg().proxy;
          sourceWin.App_SetProxy(x[0], x[1], x[2], x[3]);
        }
        break;
      case 116:
        this.watchlist(f);
        break;
      case 108:
        this.open(f[0], f[1], f[2], f[3]);
        break;
      case 111:
        this.whenReady(f[0], function () {
          var w = self.frameFor(f[0]).contentWindow;
          if (typeof w[f[1]] === 'function') w[f[1]](f.slice(2).join('|'));
        });
        break;
      case 101:
        var lf = this.frames['1'];
        var info = '';
        try { info = String(lf.contentWindow.App_GetUserInfo()); } catch (e) { }
        if (typeof window.top.App_SetUserInfo === 'function')
          window.top.App_SetUserInfo(info, f[0], f[1], '0', '0', '0');
        if (lf) { lf.parentNode.removeChild(lf); delete this.frames['1']; }
        break;
      case 109:
        var rf = this.frameFor(f[0]);
        if (rf) { rf.style.width = parseInt(f[1], 10) + 'px'; rf.style.height = parseInt(f[2], 10) + 'px'; }
        break;
      case 113:
        var tf = this.frameFor(f[0]);
        if (tf) tf.title = f[1] || '';
        break;
    }
  };

  // Command 116 as the program answers it: the list (in localStorage
  // "vxoWatch", { codes, interleave, alert }) goes to the bar and to the
  // general window after every command; nothing without an account
  // (__vxoHost.watchAccount false).
  Host.prototype.watchlist = function (f) {
    if (cfg().watchAccount === false) return;
    var w = { codes: [], interleave: '0', alert: '0' };
    try { w = JSON.parse(window.localStorage.getItem('vxoWatch')) || w; } catch (e) { }
    var code = f[1] || '';
    var valid = /^[A-Za-z0-9.]{1,16}$/.test(code);
    if (f[0] === 'ADD') {
      if (!valid) return;
      if (w.codes.indexOf(code) < 0 && w.codes.length < 30) w.codes.push(code);
    } else if (f[0] === 'DEL') {
      if (!valid) return;
      w.codes = w.codes.filter(function (c) { return c !== code; });
    } else if (f[0] === 'SET') {
      if (f[1] === 'INTERLEAVE') w.interleave = f[2] === '1' ? '1' : '0';
      else if (f[1] === 'ALERT') w.alert = f[2] === '1' ? '1' : '0';
      else return;
    } else if (f[0] !== 'GET') {
      return;
    }
    try { window.localStorage.setItem('vxoWatch', JSON.stringify(w)); } catch (e) { }
    var targets = [window.top];
    var gf = this.frames['1'];
    if (gf && gf.contentWindow) targets.push(gf.contentWindow);
    targets.forEach(function (t) {
      try {
        if (typeof t.App_SetWatchList === 'function') t.App_SetWatchList(w.codes.join(','), w.interleave, w.alert);
      } catch (e) { }
    });
  };

  function topHost() {
    try {
      var t = window.top;
      if (!t.__vxoHostImpl) t.__vxoHostImpl = new Host();
      return t.__vxoHostImpl;
    } catch (e) {
      return null;
    }
  }

  // The user closes an in-page window: its page goes.
  rec.closeWindow = function (type) {
    var h = topHost();
    var f = h && h.frameFor(type);
    if (String(type) !== '1') keepDialogDraft(true);
    if (f) { f.style.display = 'none'; f.src = 'about:blank'; }
  };

  function VXO_HTMLCUSTIOMEVENT(code) {
    var args = Array.prototype.slice.call(arguments).map(function (a) { return (typeof a === 'number') ? a : String(a); });
    rec.calls.push(args);
    try { console.log('[external] ' + JSON.stringify(args)); } catch (e) { }
    if (code === 4 && cfg().emulate !== false) {
      var h = topHost();
      if (h) h.command(window, String(args[1]));
    }
    if (code === 204) store(String(args[3]), String(args[1]), String(args[2]));
    if (code === 205) handBack(String(args[2]), String(args[1]));
    return 0;
  }

  // The program's store of page texts (events 204, 205), in localStorage so
  // that it outlives a reload of the page: "vxoStore" for the cache files,
  // "vxoSession" for the texts of this run (per window). A bar that finds
  // its session text is signed in again with __vxoHost.restoreSignIn
  // ([record, user, password]), as the program does after a crash.
  function readMap(key) {
    try { return JSON.parse(window.localStorage.getItem(key) || '{}') || {}; } catch (e) { return {}; }
  }
  // The draft named by the dialog's state goes to "vxoDrafts" (key: text);
  // `forget`: the dialog's page is gone, and its state with it.
  function keepDialogDraft(forget) {
    var sessions = readMap('vxoSession');
    var state = null;
    try { state = JSON.parse(sessions['2/session'] || 'null'); } catch (e) { }
    if (state && typeof state.key === 'string' && state.key !== '' && typeof state.draft === 'string') {
      var drafts = readMap('vxoDrafts');
      if (state.draft === '') delete drafts[state.key]; else drafts[state.key] = state.draft;
      try { window.localStorage.setItem('vxoDrafts', JSON.stringify(drafts)); } catch (e) { }
    }
    if (forget) {
      delete sessions['2/session'];
      try { window.localStorage.setItem('vxoSession', JSON.stringify(sessions)); } catch (e) { }
    }
  }
  function store(win, name, text) {
    if (!/^[A-Za-z0-9]{1,32}$/.test(name) || name === 'drafts') return;
    var session = name.indexOf('session') === 0;
    var key = session ? 'vxoSession' : 'vxoStore';
    var map = readMap(key);
    var k = session ? win + '/' + name : name;
    if (text === '') delete map[k]; else map[k] = text;
    try { window.localStorage.setItem(key, JSON.stringify(map)); } catch (e) { }
    if (k === '2/session') {
      var state = null;
      try { state = JSON.parse(text); } catch (e) { }
      if (state && state.keep === true) keepDialogDraft(false);
    }
  }
  function handBack(win, name) {
    if (!/^[A-Za-z0-9]{1,32}$/.test(name)) return;
    var session = name.indexOf('session') === 0;
    var text = name === 'drafts' ? (win === '2' ? JSON.stringify(readMap('vxoDrafts')) : '')
      : session ? readMap('vxoSession')[win + '/' + name] : readMap('vxoStore')[name];
    text = text || '';
    if (typeof window.App_SetStoredText === 'function') window.App_SetStoredText(name, text);
    var again = cfg().restoreSignIn;
    if (session && text !== '' && win === '0' && again && typeof window.App_SetUserInfo === 'function')
      window.App_SetUserInfo(again[0], again[1], again[2], '0', '0', '0');
  }

  var ext = window.external;
  try {
    ext.VXO_HTMLCUSTIOMEVENT = VXO_HTMLCUSTIOMEVENT;
  } catch (e) { }
  if (!window.external || window.external.VXO_HTMLCUSTIOMEVENT !== VXO_HTMLCUSTIOMEVENT) {
    try {
      Object.defineProperty(window, 'external', { value: { VXO_HTMLCUSTIOMEVENT: VXO_HTMLCUSTIOMEVENT }, configurable: true, writable: true });
    } catch (e) { }
  }
})();
