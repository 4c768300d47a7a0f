/*VXO-DEPLOYMENT-BEGIN*/
var G_APIPATH = "http://127.0.0.1:8090/api/";
var G_WEBPATH = "http://127.0.0.1:8090/web/";
var G_QUOTESPATH = "http://127.0.0.1:8090/quotes/";
var G_QUOTESAPIKEY = "";
var G_FACEPICPATH = "http://127.0.0.1:8090/qanonline/fp/";
var G_UPDATEPATH = "http://127.0.0.1:8090/";
var G_PASSPORTPATH = "http://127.0.0.1:8090/";
var G_CHARTPATH = "http://127.0.0.1:8090/charts/";
var G_MAKERPATH = "http://127.0.0.1:8090/maker/";
/*VXO-DEPLOYMENT-END*/
/*
 * fun.js - the shared script library of the Velmora pages: the host bridge,
 * markup conversions, JSON, time display, the pages' cookie, popups (menus,
 * the notice, the user card, the combo box), the waiting overlay and the
 * follow and unfollow requests. Loaded by every page after xmlhttpurl.js.
 *
 * The block above is rewritten with the effective deployment values when
 * the program unpacks the bundle; keep it first and in this form.
 */

var m_LastNewMsgID = 0;
var G_SUPPORTMAIL = "support@vexo.example";

var G_HtmlHear = '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">'
    + '<html xmlns="http://www.w3.org/1999/xhtml"><head>'
    + '<meta http-equiv="Content-Type" content="text/html; charset=utf-8" />'
    + '<script type="text/javascript">window.onerror = null;</script>'
    + '<style type="text/css">body{background-color: #ffffff;}</style>';

/* ------------------------------------------------------------ host bridge */

// The codes the host knows, by the names of its own list of them
// (mainfrm/PageProtocol.h): commands, sent as "VXO://code|field|..." texts
// (VxoCommand), and events, the first argument of VXO_HTMLCUSTIOMEVENT.
var VXO_COMMAND = {
    LoginSucceeded: 101, FillLoginPage: 102, LoginStarted: 103, LoginFailed: 104, NewVersion: 105,
    ShowMainForm: 106, NewMessage: 107, OpenPage: 108, SizeWindow: 109, SwitchStartWithSystem: 110,
    CallWindow: 111, CancelAutoLogin: 112, SetCaption: 113, SwitchNotifications: 114, Proxy: 115,
    Watchlist: 116
};
var VXO_EVENT = {
    Value: 1, SizeBar: 2, DragBar: 3, Command: 4, CloseBar: 5, ScriptError: 6, DebugText: 7, Confirm: 8,
    Minimize: 11, StartWithSystem: 201, SaveValue: 202, SizeFromRightEdge: 203, KeepText: 204, GiveBackText: 205
};

// "VXO://code|" and the fields after it, separated by "|", each as
// String() gives it.
function VxoCommand(code)
{
    var fields = Array.prototype.slice.call(arguments, 1).map(function (field) { return String(field); });
    return "VXO://" + code + "|" + fields.join("|");
}

function VxoExternal()
{
    return window.external;
}

// Script errors go to the host as event 6; the page shows no error dialog.
window.onerror = function (msg, url, line)
{
    try { VxoExternal().VXO_HTMLCUSTIOMEVENT(VXO_EVENT.ScriptError, line, url, String(msg)); } catch (e) { }
    return true;
};

function FocusBody()
{
    try
    {
        var a = document.activeElement;
        if (a && a != document.body && a.blur)
            a.blur();
        if (document.body && document.body.focus)
            document.body.focus();
    }
    catch (e) { }
}

function URLNavigateFun(StrUrl)
{
    try { VxoExternal().VXO_HTMLCUSTIOMEVENT(VXO_EVENT.Command, String(StrUrl)); } catch (e) { }
}

function CloseDialogFun()
{
    try { VxoExternal().VXO_HTMLCUSTIOMEVENT(VXO_EVENT.CloseBar); } catch (e) { }
}

function OKFun()
{
    try { VxoExternal().VXO_HTMLCUSTIOMEVENT(VXO_EVENT.Confirm); } catch (e) { }
}

function TitleBarMouseDownFun()
{
    FocusBody();
    try { VxoExternal().VXO_HTMLCUSTIOMEVENT(VXO_EVENT.DragBar); } catch (e) { }
}

function MiniApp()
{
    try { VxoExternal().VXO_HTMLCUSTIOMEVENT(VXO_EVENT.Minimize); } catch (e) { }
}

function dout(DoutMsg)
{
    try { VxoExternal().VXO_HTMLCUSTIOMEVENT(VXO_EVENT.DebugText, String(DoutMsg)); } catch (e) { }
}

function AutoRunApp(bAutoStart)
{
    try { VxoExternal().VXO_HTMLCUSTIOMEVENT(VXO_EVENT.StartWithSystem, bAutoStart ? 1 : 0); } catch (e) { }
}

function SaveNewestMsgID(TypeStr, MsgID)
{
    try { VxoExternal().VXO_HTMLCUSTIOMEVENT(VXO_EVENT.SaveValue, String(TypeStr), String(MsgID)); } catch (e) { }
}

function DragResizeWin()
{
    try { VxoExternal().VXO_HTMLCUSTIOMEVENT(VXO_EVENT.SizeFromRightEdge); } catch (e) { }
}

function ShowAppMainForm()
{
    URLNavigateFun(VxoCommand(VXO_COMMAND.ShowMainForm, "SHOWMAINFORM"));
}

function NewMsgArrival(TitleStr, AlertText)
{
    // A "|" in a text would end its field: it travels as a full-width bar.
    var bar = /\|/g;
    URLNavigateFun(VxoCommand(VXO_COMMAND.NewMessage, String(TitleStr).replace(bar, "\uff5c"), String(AlertText).replace(bar, "\uff5c")));
    App_ShowSlitherHint(TitleStr, AlertText);
}

function ShowInNewForm(FileName, iType, LeftA, TopA)
{
    URLNavigateFun(VxoCommand(VXO_COMMAND.OpenPage, FileName, iType, LeftA, TopA));
}

// Sizes the window to the page: its body with the body's margins. The
// window's own size is no measure of the page, and would keep a page that
// got smaller from ever asking for a smaller window.
function ResizeWin(iType)
{
    var size = getPageSize();
    var b = document.body;
    if (b && window.getComputedStyle)
    {
        var cs = window.getComputedStyle(b, null);
        size = [b.offsetWidth + (parseInt(cs.marginLeft, 10) || 0) + (parseInt(cs.marginRight, 10) || 0),
                b.offsetHeight + (parseInt(cs.marginTop, 10) || 0) + (parseInt(cs.marginBottom, 10) || 0)];
    }
    URLNavigateFun(VxoCommand(VXO_COMMAND.SizeWindow, iType, size[0], size[1] + 5));
}

function CallDlgFunction(iType, FunName, TextA)
{
    URLNavigateFun(VxoCommand(VXO_COMMAND.CallWindow, iType, FunName, TextA));
}

function SetNewTitle(iType, NewTitle)
{
    URLNavigateFun(VxoCommand(VXO_COMMAND.SetCaption, iType, NewTitle));
}

function ErrorText(tag, e)
{
    return "发生错误：\nNO:" + tag + " - \n" + ((e && e.message) ? e.message : String(e));
}

/* ------------------------------------------------------------ strings */

if (typeof String.prototype.trim != "function")
{
    String.prototype.trim = function ()
    {
        return this.replace(/^\s+|\s+$/g, "");
    };
}

// "".format("({0}/{1}){2}", 1, 3, "x") gives "(1/3)x".
String.prototype.format = function (fmt)
{
    var args = Array.prototype.slice.call(arguments, 1);
    return String(fmt).replace(/\{(\d+)\}/g, function (m, n)
    {
        n = parseInt(n, 10);
        return (n < args.length && args[n] !== undefined && args[n] !== null) ? String(args[n]) : m;
    });
};

// HTML-escapes a text for element content and quoted attribute values.
function HtmlEncode(str)
{
    if (str === undefined || str === null)
        return "";
    return String(str).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
        .replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

// A value written into a script text (App_SetCommand) as a quoted string
// literal: it can end neither the literal nor the statement, nor the host
// command field the script travels in ("|" is escaped too).
function ScriptLiteral(value)
{
    var s = (value === undefined || value === null) ? "" : String(value);
    return '"' + s.replace(/[\\"'\r\n\u2028\u2029\u0000-\u001f<>|]/g, function (c)
    {
        switch (c)
        {
            case "\\": return "\\\\";
            case '"': return '\\"';
            case "'": return "\\'";
            case "\r": return "\\r";
            case "\n": return "\\n";
            default:
                var h = c.charCodeAt(0).toString(16);
                return "\\u" + "0000".substring(h.length) + h;
        }
    }) + '"';
}

// In "key=value" entries separated by newlinechar (LF when empty), the value
// of the first key that matches without regard to case, cut at the next "=".
function JSGetStringsValue(SourceStr, Key, newlinechar)
{
    if (!newlinechar)
        newlinechar = "\n";
    var lines = String(SourceStr == null ? "" : SourceStr).split(newlinechar);
    var k = String(Key).toLowerCase();
    for (var i = 0; i < lines.length; i++)
    {
        var p = lines[i].indexOf("=");
        if (p < 0)
            continue;
        if (lines[i].substring(0, p).toLowerCase() == k)
        {
            var v = lines[i].substring(p + 1);
            var q = v.indexOf("=");
            return q >= 0 ? v.substring(0, q) : v;
        }
    }
    return "";
}

/* ------------------------------------------------------------ JSON */

// Repairs a service answer before parsing.
function PretreatmentData(DataStr)
{
    if (DataStr === undefined || DataStr === null)
        return "";
    return String(DataStr).replace(/\r\n(?=\{\})/g, "").replace(/COLOR="red"/gi, "COLOR='red'");
}

// Strict JSON parsing of a repaired answer; throws on anything that is not JSON.
function ParseJSON(text)
{
    return JSON.parse(PretreatmentData(text));
}

// "|" is written as its escape: a record travels to another window as a
// field of a host command, and those fields end at "|".
function JSONQuote(s)
{
    return JSON.stringify(String(s)).replace(/\|/g, "\\u007c");
}

// Writes an object as JSON text; scalars become JSON strings except true,
// false and null; members without a value are left out.
function JSON2Str(o)
{
    if (o === undefined || o === null || typeof o != "object")
        return "{}";
    return JSONValue(o, 0);
}

function JSONValue(v, depth)
{
    if (v === null)
        return "null";
    if (v === true || v === false)
        return v ? "true" : "false";
    if (typeof v == "number" || typeof v == "string")
        return JSONQuote(v);
    if (typeof v == "object" && depth < 64)
    {
        var parts = [];
        if (Object.prototype.toString.call(v) == "[object Array]")
        {
            for (var i = 0; i < v.length; i++)
            {
                var e = JSONValue(v[i], depth + 1);
                parts.push(e === undefined ? "null" : e);
            }
            return "[" + parts.join(",") + "]";
        }
        for (var k in v)
        {
            if (!Object.prototype.hasOwnProperty.call(v, k))
                continue;
            var s = JSONValue(v[k], depth + 1);
            if (s !== undefined)
                parts.push(JSONQuote(k) + ":" + s);
        }
        return "{" + parts.join(",") + "}";
    }
    return undefined;
}

// Runs a script text built by a bundle page (values as ScriptLiteral).
function App_SetCommand(TextA)
{
    try
    {
        (0, eval)(PretreatmentData(TextA));
    }
    catch (e)
    {
        dout(ErrorText("App_SetCommand", e));
    }
}

/* ------------------------------------------------------------ markup */

// The address rule, shared by UBB2HTML and CutText: a scheme of word
// characters, "://", and a run of letters, digits and _ % . - ? & = / , in
// which the host may carry a port (":" and digits), as in
// http://127.0.0.1:8090/x. Groups: 1 the scheme, 2 the rest.
var G_URLCHARS = "[A-Za-z0-9_%.\\-?&=/,]+";
var G_ADDRESSRULE = "(\\w+)://([A-Za-z0-9_%.\\-]+(?::\\d+)?[A-Za-z0-9_%.\\-?&=/,]*|" + G_URLCHARS + ")";

function IsWebScheme(scheme)
{
    return /^https?$/i.test(scheme);
}

// Bracket markup to HTML. Every piece of markup a step makes is set aside
// at once (the text keeps only a mark "\u0001" number "\u0002" for it), so
// no later step can rewrite inside it; a value that goes into an attribute
// is escaped text and can hold no mark, so it cannot leave its attribute.
function UBB2HTML(str)
{
    if (str === undefined || str === null)
        return "";
    var s = String(str).replace(/[\u0001\u0002]/g, "");
    var kept = [];
    function keep(html)
    {
        kept.push(html);
        return "\u0001" + (kept.length - 1) + "\u0002";
    }
    function tag(html)
    {
        return function () { return keep(html); };
    }
    function expand(t)
    {
        return t.replace(/\u0001(\d+)\u0002/g, function (m, i) { return expand(kept[parseInt(i, 10)]); });
    }
    // a value: escaped text up to the next "[", "<" or mark
    var val = "([^\\[<\\u0001\\u0002]*?)";

    // 1. escape, then give line breaks back
    s = s.replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#39;");
    s = s.replace(/&lt;br\s*\/?&gt;/gi, tag("<br />"));
    // 2.
    s = s.replace(/\[hr\]/gi, tag("<hr />"));
    s = s.replace(/\[\/(size|color|font|backcolor)\]/gi, tag("</font>"));
    // 3.
    s = s.replace(/\[(\/?)(sub|sup|u|i|strike|b|blockquote|li)\]/gi, function (m, c, n) { return keep("<" + c + n.toLowerCase() + ">"); });
    s = s.replace(/\[\/align\]/gi, tag("</p>"));
    s = s.replace(/\[(\/?)h([1-6])\]/gi, function (m, c, n) { return keep("<" + c + "h" + n + ">"); });
    // 4.
    s = s.replace(/\[align=(left|center|right|justify)\]/gi, function (m, a) { return keep('<p align="' + a.toLowerCase() + '">'); });
    s = s.replace(/\[size=(\d+)\]/gi, function (m, n) { return keep('<font size="' + n + '">'); });
    s = s.replace(new RegExp("\\[color=" + val + "\\]", "gi"), function (m, c) { return keep('<font color="' + c + '">'); });
    // a background colour goes into a style: only a colour name or number
    // (anything else could add style rules of its own)
    s = s.replace(new RegExp("\\[backcolor=" + val + "\\]", "gi"), function (m, c)
    {
        return keep(/^\s*(#[0-9a-f]{3,8}|[a-z]{1,30}|rgb\(\s*\d{1,3}\s*,\s*\d{1,3}\s*,\s*\d{1,3}\s*\))\s*$/i.test(c)
            ? '<font style="background-color:' + c + '">' : "<font>");
    });
    s = s.replace(new RegExp("\\[font=" + val + "\\]", "gi"), function (m, f) { return keep('<font face="' + f + '">'); });
    // 5.
    s = s.replace(/\[list=([aA1])\]([\s\S]*?)\[\/list\]/g, function (m, t, text) { return keep('<ol type="' + t + '">') + text + keep("</ol>"); });
    s = s.replace(/\[list\]/gi, tag("<ul>")).replace(/\[\/list\]/gi, tag("</ul>"));
    // the quote marks and angle brackets of the text (escaped in step 1) end
    // an address, a face name or a name as they did in the text
    s = s.replace(/&(quot|#39|lt|gt);/g, function (m) { return keep(m); });
    // 6. addresses (only http and https become links or pictures)
    var addr = G_ADDRESSRULE;
    function link(u, text)
    {
        return '<a href="' + u + '" target="_blank">' + text + "</a>";
    }
    function pic(u)
    {
        return '<img src="' + u + '" width="20" height="20" border="0" title="点击显示原图" style="cursor:pointer" onclick="window.open(this.src)" alt="" />';
    }
    s = s.replace(new RegExp("\\[url=" + addr + "\\]([\\s\\S]*?)\\[/url\\]", "gi"), function (m, sc, rest, text)
    {
        return IsWebScheme(sc) ? keep(link(sc + "://" + rest, text)) : m;
    });
    s = s.replace(new RegExp("\\[url\\]" + addr + "\\[/url\\]", "gi"), function (m, sc, rest)
    {
        return IsWebScheme(sc) ? keep(link(sc + "://" + rest, sc + "://" + rest)) : m;
    });
    s = s.replace(new RegExp("\\[img\\]" + addr + "\\[/img\\]", "gi"), function (m, sc, rest)
    {
        return IsWebScheme(sc) ? keep(pic(sc + "://" + rest)) : m;
    });
    s = s.replace(new RegExp("\\[img=" + addr + "\\][\\s\\S]*?\\[/img\\]", "gi"), function (m, sc, rest)
    {
        return IsWebScheme(sc) ? keep(pic(sc + "://" + rest)) : m;
    });
    s = s.replace(new RegExp(addr, "g"), function (m, sc, rest)
    {
        return IsWebScheme(sc) ? keep(link(m, m)) : m;
    });
    // 7. faces
    s = s.replace(/\[fp\]([^\[\u0001\u0002]*?)\[\/fp\]/gi, function (m, n)
    {
        return keep('<img src="' + G_FACEPICPATH + encodeURI(n) + '.gif" width="20" height="20" border="0" alt="" />');
    });
    // 8. names
    s = s.replace(/@([^\s<>"'&\u0001\u0002]+)/g, function (m, n)
    {
        return keep('<a href="' + G_WEBPATH + n + '/nickname" target="_blank">@' + n + "</a>");
    });
    return expand(s);
}

function HTML2UBB(str)
{
    if (str === undefined || str === null)
        return "";
    var s = String(str);
    s = s.replace(/<br\s*\/?>/gi, "\n").replace(/<p\s*\/>/gi, "\n");
    s = s.replace(/\s+on[a-z]{3,16}\s*=\s*("[^"]*"|'[^']*')/gi, "");
    s = s.replace(/<hr[^>]*>/gi, "[hr]");
    s = s.replace(/<(\/?)(sub|sup|u|strike|b|i|pre)(\s[^>]*)?>/gi, function (m, c, n) { return "[" + c + n.toLowerCase() + "]"; });
    s = s.replace(/<(\/?)strong(\s[^>]*)?>/gi, "[$1b]");
    s = s.replace(/<(\/?)em(\s[^>]*)?>/gi, "[$1i]");
    s = s.replace(/<(\/?)blockquote(\s[^>]*)?>/gi, "[$1blockquote]");
    s = s.replace(/<img\s[^>]*?\bsmile\s*=\s*["']?(\d+)["']?[^>]*>/gi, "[s:$1]");
    s = s.replace(/<img\s[^>]*?\bsrc\s*=\s*["']?([^"'\s>]+)["']?[^>]*>/gi, "[img]$1[/img]");
    s = s.replace(/<a\s[^>]*?\bhref\s*=\s*["']?([^"'\s>]+)["']?[^>]*>([\s\S]*?)<\/a>/gi, "[url=$1]$2[/url]");
    // a tag begins with a letter: "x < y and y > z" holds none
    s = s.replace(/<(\/?[A-Za-z]|!)[^>]*>/g, "");
    s = s.replace(/&amp;/g, "&").replace(/&lt;/g, "<").replace(/&gt;/g, ">");
    return s;
}

/* ------------------------------------------------------------ time */

function Pad2(n)
{
    return (n < 10 ? "0" : "") + n;
}

// Service time -> Beijing time as a Date, or null.
function ParseServiceTime(datestring)
{
    var s = String(datestring == null ? "" : datestring).replace(/-/g, "/");
    s = s.replace(/ \+ ?(0000|0800)/, "").trim();
    // the two forms the services write, read the same way in every engine
    var d, m = /^(\d{4})\/(\d{1,2})\/(\d{1,2})(?:[ T]+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?$/.exec(s);
    if (m)
    {
        d = new Date(+m[1], +m[2] - 1, +m[3], +(m[4] || 0), +(m[5] || 0), +(m[6] || 0));
    }
    else if ((m = /^[A-Za-z]{3},?\s+([A-Za-z]{3})\s+(\d{1,2})\s+(\d{1,2}):(\d{1,2}):(\d{1,2})\s+(\d{4})$/.exec(s)))
    {
        var mon = "janfebmaraprmayjunjulaugsepoctnovdec".indexOf(m[1].toLowerCase());
        d = (mon >= 0 && mon % 3 == 0) ? new Date(+m[6], mon / 3, +m[2], +m[3], +m[4], +m[5]) : new Date(NaN);
    }
    else
    {
        d = new Date(s);
    }
    if (isNaN(d.getTime()))
        return null;
    return new Date(d.getTime() + 8 * 3600 * 1000);
}

function ToLocaleDisplayTime(datestring)
{
    var d = ParseServiceTime(datestring);
    if (!d)
        return "";
    return d.getFullYear() + "-" + Pad2(d.getMonth() + 1) + "-" + Pad2(d.getDate()) + " "
        + Pad2(d.getHours()) + ":" + Pad2(d.getMinutes());
}

function DisplayTime(datestring)
{
    var d = ParseServiceTime(datestring);
    if (!d)
        return "";
    var diff = (new Date().getTime() - d.getTime()) / 1000;
    if (diff < 120)
        return "刚才";
    if (diff < 3600)
        return Math.floor(diff / 60) + "分钟前";
    return Pad2(d.getMonth() + 1) + "-" + Pad2(d.getDate()) + " " + Pad2(d.getHours()) + ":" + Pad2(d.getMinutes());
}

/* ------------------------------------------------------------ cookie */

var G_COOKIE_EXPIRES = "Thu, 6 Jan 2033 08:05:36 UTC";

// Engines that keep no cookies for local pages get the same value from the
// page storage, which is written alongside.
function CookieStore()
{
    try { return window.localStorage || null; } catch (e) { return null; }
}

function ReadCookie(CookieName)
{
    var all = String(document.cookie || "").split(/;\s*/);
    for (var i = 0; i < all.length; i++)
    {
        var p = all[i].indexOf("=");
        if (p > 0 && all[i].substring(0, p) == CookieName)
            return all[i].substring(p + 1);
    }
    var st = CookieStore();
    if (st)
    {
        try { return st.getItem("cookie." + CookieName) || ""; } catch (e) { }
    }
    return "";
}

function WriteCookie(CookieName, Value)
{
    try { document.cookie = CookieName + "=" + Value + "; expires=" + G_COOKIE_EXPIRES + "; path=/"; } catch (e) { }
    var st = CookieStore();
    if (st)
    {
        try { st.setItem("cookie." + CookieName, Value); } catch (e) { }
    }
}

function CookieEntries(CookieName)
{
    var v = ReadCookie(CookieName);
    var out = [];
    if (!v)
        return out;
    var parts = v.split("&");
    for (var i = 0; i < parts.length; i++)
    {
        if (!parts[i])
            continue;
        var p = parts[i].indexOf("=");
        if (p < 0)
            out.push([parts[i], ""]);
        else
            out.push([parts[i].substring(0, p), parts[i].substring(p + 1)]);
    }
    return out;
}

function GetDictCookies(CookieName, SubName)
{
    var e = CookieEntries(CookieName);
    var k = String(SubName).toLowerCase();
    for (var i = 0; i < e.length; i++)
    {
        if (e[i][0].toLowerCase() == k)
        {
            try { return unescape(e[i][1]); } catch (x) { return ""; }
        }
    }
    return "";
}

function JoinCookieEntries(e)
{
    var parts = [];
    for (var i = 0; i < e.length; i++)
        parts.push(e[i][0] + "=" + e[i][1]);
    return parts.join("&");
}

// The cookie's entries but SubName's (names compared without case).
function CookieEntriesWithout(CookieName, SubName)
{
    var e = CookieEntries(CookieName);
    var k = String(SubName).toLowerCase();
    var kept = [];
    for (var i = 0; i < e.length; i++)
    {
        if (e[i][0].toLowerCase() != k)
            kept.push(e[i]);
    }
    return kept;
}

function DeleteDictCookies(CookieName, SubName)
{
    WriteCookie(CookieName, JoinCookieEntries(CookieEntriesWithout(CookieName, SubName)));
}

function SetDictCookies(CookieName, SubName, SubValue)
{
    var kept = CookieEntriesWithout(CookieName, SubName);
    kept.push([String(SubName), escape(String(SubValue == null ? "" : SubValue))]);
    WriteCookie(CookieName, JoinCookieEntries(kept));
}

/* ------------------------------------------------------------ page helpers */

// Breaks script references held by a node that is about to go away.
function purge(d)
{
    try
    {
        if (!d)
            return;
        var a = d.attributes;
        if (a)
        {
            for (var i = a.length - 1; i >= 0; i--)
            {
                var n = a[i].name;
                if (typeof d[n] === "function")
                    d[n] = null;
            }
        }
        var c = d.childNodes;
        if (c)
        {
            for (var j = 0; j < c.length; j++)
                purge(c[j]);
        }
    }
    catch (e)
    {
        dout("purge出错了：" + e.message);
    }
}

// [page width, page height, window width, window height]
function getPageSize()
{
    var de = document.documentElement, b = document.body;
    var xScroll = Math.max(b ? b.scrollWidth : 0, de ? de.scrollWidth : 0);
    var yScroll = Math.max(b ? b.scrollHeight : 0, de ? de.scrollHeight : 0);
    var windowWidth = window.innerWidth || (de && de.clientWidth) || (b && b.clientWidth) || 0;
    var windowHeight = window.innerHeight || (de && de.clientHeight) || (b && b.clientHeight) || 0;
    var pageWidth = Math.max(xScroll, windowWidth);
    var pageHeight = Math.max(yScroll, windowHeight);
    return [pageWidth, pageHeight, windowWidth, windowHeight];
}

function IsFocusable(el)
{
    if (!el || el.disabled || el.tabIndex < 0)
        return false;
    if (el.offsetWidth <= 0 && el.offsetHeight <= 0)
        return false;
    var t = el.tagName;
    if (t == "INPUT" && el.type == "hidden")
        return false;
    return t == "INPUT" || t == "SELECT" || t == "TEXTAREA" || t == "BUTTON"
        || (t == "A" && el.hasAttribute("href")) || el.hasAttribute("tabindex");
}

// The elements of the page in tab order.
function TabOrder()
{
    var all = document.getElementsByTagName("*");
    var pos = [], zero = [];
    for (var i = 0; i < all.length; i++)
    {
        if (!IsFocusable(all[i]))
            continue;
        if (all[i].tabIndex > 0)
            pos.push(all[i]);
        else
            zero.push(all[i]);
    }
    pos.sort(function (a, b) { return a.tabIndex - b.tabIndex; });
    return pos.concat(zero);
}

// On Enter: with a target control focuses and clicks it, without one moves
// the focus on as Tab would. Called from a keydown handler.
function EnterToTab(ClickObj, evt)
{
    evt = evt || window.event;
    if (!evt || (evt.keyCode != 13 && evt.key != "Enter"))
        return true;
    if (evt.preventDefault)
        evt.preventDefault();
    evt.returnValue = false;
    if (ClickObj)
    {
        try { ClickObj.focus(); } catch (e) { }
        ClickObj.click();
        return false;
    }
    var order = TabOrder();
    var cur = evt.target || evt.srcElement || document.activeElement;
    var i = order.indexOf(cur);
    var next = order[(i + 1) % order.length];
    if (next)
        next.focus();
    return false;
}

// Enter and Space press a control drawn as a picture (role "button"); a
// link does Enter itself. Pages install it as a keydown handler.
function PressButtonKeys(evt)
{
    evt = evt || window.event;
    var t = evt ? evt.target : null;
    if (!t || !t.getAttribute || evt.altKey || evt.ctrlKey || evt.metaKey)
        return;
    var role = t.getAttribute("role");
    if (role != "button" && role != "tab")
        return;
    var space = evt.key == " " || evt.key == "Spacebar";
    if (!space && evt.key != "Enter")
        return;
    if (!space && t.tagName == "A" && t.hasAttribute("href"))
        return;
    evt.preventDefault();
    t.click();
}

function Setfocus(ObjName)
{
    var o = document.getElementById(ObjName);
    if (o)
    {
        try { o.focus(); } catch (e) { }
    }
}

function DoCancelEvent(evt)
{
    evt = evt || window.event;
    if (evt)
    {
        if (evt.stopPropagation)
            evt.stopPropagation();
        evt.cancelBubble = true;
    }
    return true;
}

function ShowWaiting()
{
    if (document.getElementById("WaitingDiv"))
        return;
    var d = document.createElement("div");
    d.id = "WaitingDiv";
    d.className = "waiting";
    d.innerHTML = '<div class="waitingbox"><img src="img/busy.gif" srcset="img/busy@2x.gif 2x" width="100" height="100" alt="" /></div>';
    document.body.appendChild(d);
}

function DeleteWaiting()
{
    var d = document.getElementById("WaitingDiv");
    if (d)
    {
        purge(d);
        d.parentNode.removeChild(d);
    }
}

/* ------------------------------------------------------------ popups */

function ScreenLeft()
{
    return (typeof window.screenLeft == "number") ? window.screenLeft : (window.screenX || 0);
}

function ScreenTop()
{
    return (typeof window.screenTop == "number") ? window.screenTop : (window.screenY || 0);
}

// Element position on the screen.
function ElementScreenPos(el)
{
    var r = el.getBoundingClientRect();
    return [Math.round(ScreenLeft() + r.left), Math.round(ScreenTop() + r.top)];
}

// The in-page stand-in for a program popup when the page runs in a plain
// browser: an iframe over the page with the same object shape.
function VXOOverlayPopup()
{
    var self = this;
    var f = document.createElement("iframe");
    f.className = "vxooverlaypopup";
    f.setAttribute("frameBorder", "0");
    f.setAttribute("scrolling", "no");
    f.style.cssText = "position:absolute;left:0;top:0;width:1px;height:1px;border:0;margin:0;padding:0;"
        + "z-index:10000;display:none;background:#ffffff;";
    (document.body || document.documentElement).appendChild(f);
    this.frame = f;
    this.document = f.contentWindow.document;
    this.isOpen = false;
    this.show = function (x, y, w, h, element)
    {
        var left, top;
        if (element)
        {
            var r = element.getBoundingClientRect();
            left = r.left + x + window.pageXOffset;
            top = r.top + y + window.pageYOffset;
        }
        else
        {
            left = x - ScreenLeft() + window.pageXOffset;
            top = y - ScreenTop() + window.pageYOffset;
        }
        // keep it inside the view, as a screen keeps a popup on the screen
        var vw = document.documentElement.clientWidth || window.innerWidth;
        var vh = Math.max(document.documentElement.clientHeight || 0, window.innerHeight || 0);
        if (left + w > vw + window.pageXOffset) left = vw + window.pageXOffset - w;
        if (top + h > vh + window.pageYOffset) top = vh + window.pageYOffset - h;
        if (left < window.pageXOffset) left = window.pageXOffset;
        if (top < window.pageYOffset) top = window.pageYOffset;
        f.style.left = Math.round(left) + "px";
        f.style.top = Math.round(top) + "px";
        f.style.width = w + "px";
        f.style.height = h + "px";
        f.style.display = "block";
        self.isOpen = true;
    };
    this.hide = function ()
    {
        f.style.display = "none";
        self.isOpen = false;
    };
    // a click anywhere else hides it
    document.addEventListener("mousedown", function (e)
    {
        if (self.isOpen && e.target != f)
            self.hide();
    }, true);
    window.addEventListener("blur", function ()
    {
        // focus went into the popup itself or to another window
        setTimeout(function ()
        {
            if (self.isOpen && document.activeElement != f && !document.hasFocus())
                self.hide();
        }, 0);
    });
}

// One popup object: the program's own when the page runs in the program,
// the in-page overlay otherwise.
function CreateVXOPopup()
{
    if (typeof window.createPopup == "function")
    {
        try
        {
            var p = window.createPopup();
            if (p && p.document)
                return p;
        }
        catch (e) { }
    }
    return new VXOOverlayPopup();
}

function StyleSheetLink()
{
    var l = document.getElementById("stylecss");
    if (l)
        return '<link id="stylecss" href="' + HtmlEncode(l.href) + '" rel="stylesheet" type="text/css" />';
    return "";
}

// Writes a whole document into a popup.
function WritePopupDocument(popup, bodyHtml, bodyAttrs)
{
    var html = G_HtmlHear + StyleSheetLink() + "</head><body" + (bodyAttrs ? " " + bodyAttrs : "") + ">"
        + bodyHtml + "</body></html>";
    var d = popup.document;
    d.open();
    d.write(html);
    d.close();
}

/* notice window */

var m_HintPopup = null;
var m_HintTimer = null;

function App_HideCustomHint()
{
    try
    {
        if (m_HintTimer)
        {
            clearTimeout(m_HintTimer);
            m_HintTimer = null;
        }
        if (m_HintPopup)
            m_HintPopup.hide();
    }
    catch (e)
    {
        dout("App_HideCustomHint==" + e.message);
    }
}

function OnHintClick()
{
    ShowAppMainForm();
    App_HideCustomHint();
}

function App_ShowSlitherHint(TitleStr, AlertText)
{
    try
    {
        var div = document.getElementById("HintDiv");
        var table = document.getElementById("HintTable");
        var title = document.getElementById("HintTitle");
        var context = document.getElementById("HintContext");
        if (!div || !table || !title || !context)
            return false;
        if (!m_HintPopup)
            m_HintPopup = CreateVXOPopup();
        purge(title);
        purge(context);
        title.innerHTML = HtmlEncode(TitleStr);
        context.innerHTML = HtmlEncode(AlertText);
        div.style.display = "block";
        var w = table.offsetWidth, h = div.offsetHeight;
        div.style.display = "none";
        WritePopupDocument(m_HintPopup, div.innerHTML, 'class="popupbody" onclick="parent.OnHintClick()"');
        var sw = (screen.availWidth || screen.width), sh = (screen.availHeight || screen.height);
        var sl = screen.availLeft || 0, st = screen.availTop || 0;
        m_HintPopup.show(sl + sw - w - 30, st + sh - h - 30, w, h);
        if (m_HintTimer)
            clearTimeout(m_HintTimer);
        m_HintTimer = setTimeout(function ()
        {
            m_HintTimer = null;
            if (m_HintPopup)
                m_HintPopup.hide();
        }, 5000);
        return true;
    }
    catch (e)
    {
        dout("App_ShowSlitherHint==" + e.message);
        return false;
    }
}

/* user card */

// The default head has twice the pixels for a screen scaled by 2; a user's
// own photo has one size, and a srcset left from the default would hide it.
var G_HEADPHOTO = "img/head.png";
var G_HEADPHOTO2X = "img/head@2x.png 2x";

function SetPhoto(img, url)
{
    if (url == G_HEADPHOTO)
        img.setAttribute("srcset", G_HEADPHOTO2X);
    else
        img.removeAttribute("srcset");
    img.src = url;
}

function ShowUserInfoHintWin(UserinfoJSON)
{
    var evt = window.event;
    try
    {
        var u = (typeof UserinfoJSON == "string") ? ParseJSON(UserinfoJSON) : UserinfoJSON;
        if (!u || typeof u != "object")
            return false;
        var el = evt ? (evt.target || evt.srcElement) : null;
        if (!m_HintPopup)
            m_HintPopup = CreateVXOPopup();
        if (m_HintTimer)
        {
            clearTimeout(m_HintTimer);
            m_HintTimer = null;
        }
        var photo = String(u.profile_image_url || "");
        if (!/^https?:\/\//i.test(photo))
            photo = G_HEADPHOTO;
        var rows = [["用户名：", u.name], ["昵&nbsp;&nbsp;称：", u.screen_name], ["个人描述：", u.description],
                    ["所在地：", u.location], ["好友数：", u.friends_count], ["听众数：", u.followers_count]];
        var html = '<table class="usercard" width="230" cellspacing="0" cellpadding="2" border="0">';
        for (var i = 0; i < rows.length; i++)
        {
            html += "<tr>";
            if (i == 0)
                html += '<td rowspan="6" valign="top" width="50"><img src="' + HtmlEncode(photo)
                    + (photo == G_HEADPHOTO ? '" srcset="' + G_HEADPHOTO2X : "")
                    + '" width="46" height="46" style="border:1px solid #006699" alt="" /></td>';
            html += '<td class="usercardlabel" nowrap="nowrap">' + rows[i][0] + "</td><td>" + HtmlEncode(rows[i][1]) + "</td></tr>";
        }
        html += "</table>";
        // measure
        var m = document.createElement("div");
        m.style.cssText = "position:absolute;left:-2000px;top:0;visibility:hidden;";
        m.innerHTML = html;
        document.body.appendChild(m);
        var w = m.firstChild.offsetWidth + 2, h = m.firstChild.offsetHeight + 2;
        document.body.removeChild(m);
        WritePopupDocument(m_HintPopup, '<div class="usercardbox">' + html + "</div>", 'class="popupbody"');
        var top = el ? ElementScreenPos(el)[1] : ScreenTop();
        var winLeft = ScreenLeft();
        var winRight = winLeft + (window.outerWidth || document.documentElement.clientWidth);
        var left = (winLeft - w >= (screen.availLeft || 0)) ? winLeft - w : winRight;
        m_HintPopup.show(left, top, w, h);
        if (evt)
            DoCancelEvent(evt);
        return true;
    }
    catch (e)
    {
        dout("ShowUserInfoHintWin==" + e.message);
        return false;
    }
}

/* combo box */

function VXOComboBox(InputID, InputClassName, DrawDownBtnClassName, OnComboxDrawDownFun)
{
    var self = this;
    this.input = (typeof InputID == "string") ? document.getElementById(InputID) : InputID;
    this.OnComboxDrawDownFun = OnComboxDrawDownFun;
    this.popup = CreateVXOPopup();
    if (InputClassName)
        this.input.className = InputClassName;
    var btn = document.createElement("a");
    btn.className = DrawDownBtnClassName || "";
    btn.href = "javascript:void(0)";
    btn.setAttribute("role", "button");
    btn.setAttribute("aria-label", "历史记录");
    btn.hideFocus = true;
    btn.style.outline = "none";
    btn.VXOComboBoxObj = this;
    btn.setAttribute("VXOComboBoxObj", InputID);
    btn.setAttribute("aria-haspopup", "listbox");
    btn.setAttribute("aria-expanded", "false");
    btn.onclick = function (e)
    {
        self.DropDown();
        DoCancelEvent(e);
        return false;
    };
    this.button = btn;
    if (this.input.nextSibling)
        this.input.parentNode.insertBefore(btn, this.input.nextSibling);
    else
        this.input.parentNode.appendChild(btn);
    this.input.setAttribute("role", "combobox");
    this.input.setAttribute("aria-autocomplete", "none");
    this.input.setAttribute("aria-haspopup", "listbox");
    this.input.setAttribute("aria-expanded", "false");
    // The list's option the keys are on (-1: none), and an Enter whose key-up
    // must not reach the input's own handler (it would run a query).
    this.index = -1;
    this.eatEnterUp = false;
    var onKey = function (e) { self.OnKey(e); };
    this.input.addEventListener("keydown", onKey);
    btn.addEventListener("keydown", onKey);
    document.addEventListener("keyup", function (e)
    {
        if (self.eatEnterUp && e.key == "Enter")
        {
            self.eatEnterUp = false;
            e.stopPropagation();
            e.preventDefault();
        }
    }, true);
}

VXOComboBox.prototype.DropDown = function ()
{
    var html = this.OnComboxDrawDownFun ? this.OnComboxDrawDownFun(this) : "";
    if (!html)
        return;
    var d = this.popup.document;
    d.open();
    d.write(html);
    d.close();
    this.popup.show(0, 0, 1, 1, this.input);
    var h = Math.max(d.body ? d.body.scrollHeight : 0, d.documentElement ? d.documentElement.scrollHeight : 0);
    if (h > 100)
        h = 100;
    this.popup.show(0, this.input.offsetHeight, this.input.offsetWidth, h, this.input);
    this.index = -1;
    this.SetExpanded(true);
};

VXOComboBox.prototype.HideDropWin = function ()
{
    this.popup.hide();
    this.SetExpanded(false);
};

VXOComboBox.prototype.IsOpen = function ()
{
    if (this.popup.isOpen)
        return true;
    // hidden by a click elsewhere
    if (this.input.getAttribute("aria-expanded") == "true")
        this.SetExpanded(false);
    return false;
};

VXOComboBox.prototype.SetExpanded = function (bOpen)
{
    this.input.setAttribute("aria-expanded", bOpen ? "true" : "false");
    this.button.setAttribute("aria-expanded", bOpen ? "true" : "false");
    if (!bOpen)
        this.index = -1;
};

// The list's options: the clearing entry and the past inputs, not the rule
// between them.
VXOComboBox.prototype.Options = function ()
{
    var d = this.popup.document;
    return d ? d.querySelectorAll('[role="option"]') : [];
};

// Marks an option. The program's popup never takes the keyboard, so the
// input keeps it and a live region of this page says the marked option.
VXOComboBox.prototype.Move = function (index)
{
    var options = this.Options();
    if (!options.length)
        return;
    index = (index + options.length) % options.length;
    for (var i = 0; i < options.length; i++)
    {
        options[i].classList.toggle("current", i == index);
        options[i].setAttribute("aria-selected", i == index ? "true" : "false");
    }
    this.index = index;
    var o = options[index];
    var list = o.parentNode;
    if (list && list.setAttribute)
        list.setAttribute("aria-activedescendant", o.id);
    try { o.scrollIntoView({ block: "nearest" }); } catch (e) { }
    ComboSay(o.textContent);
};

// Keys of the input and of the list's button: Enter, Space (on the button)
// or Alt+Down open the list; the arrows move, Enter chooses, Escape and
// Alt+Up close it, Tab closes it and goes on. The focus stays on the input.
VXOComboBox.prototype.OnKey = function (e)
{
    if (e.ctrlKey || e.metaKey)
        return;
    var k = e.key;
    var down = k == "ArrowDown" || k == "Down", up = k == "ArrowUp" || k == "Up";
    var enter = k == "Enter", space = k == " " || k == "Spacebar";
    if (!this.IsOpen())
    {
        if (!(e.altKey && down) && !(e.target == this.button && !e.altKey && (enter || space)))
            return;
        this.DropDown();
        try { this.input.focus(); } catch (x) { }
        ComboSay("历史记录，" + (this.Options().length - 1) + "条");
        this.eatEnterUp = enter;
    }
    else if (e.altKey && up || k == "Escape" || k == "Esc")
        this.Close();
    else if (k == "Tab")
    {
        this.HideDropWin();
        return;
    }
    else if (e.altKey)
        return;
    else if (down)
        this.Move(this.index < 0 ? Math.min(1, this.Options().length - 1) : this.index + 1);
    else if (up)
        this.Move(this.index < 0 ? -1 : this.index - 1);
    else if (enter)
    {
        var o = this.Options()[this.index];
        if (o)
            o.click();
        this.Close();
        this.eatEnterUp = true;
    }
    else
        return;
    e.preventDefault();
    e.stopPropagation();
};

// Hides the list (when open) with the focus back on the input.
VXOComboBox.prototype.Close = function ()
{
    if (this.popup.isOpen)
        this.HideDropWin();
    this.SetExpanded(false);
    try { this.input.focus(); } catch (e) { }
};

// What a screen reader hears of an open list, said by the page itself.
function ComboSay(text)
{
    var said = document.getElementById("ComboSaid");
    if (!said)
    {
        said = document.createElement("div");
        said.id = "ComboSaid";
        said.className = "offscreen";
        said.setAttribute("aria-live", "assertive");
        said.setAttribute("aria-atomic", "true");
        document.body.appendChild(said);
    }
    said.textContent = String(text);
}

/* ------------------------------------------------------------ follow */

var m_FriendXmlHttp = null;

function FriendshipRequest(path, id)
{
    if (!m_FriendXmlHttp)
        m_FriendXmlHttp = CreateXMLHttp();
    var result = 0;
    var user = (typeof m_StrCurrentUserName != "undefined") ? m_StrCurrentUserName : "";
    var psw = (typeof m_StrCurrentPassword != "undefined") ? m_StrCurrentPassword : "";
    XMLHttpRequestFun(m_FriendXmlHttp, G_APIPATH + path + encodeURIComponent(id), function (text, status)
    {
        result = status;
    }, null, false, user, psw);
    return result == 200;
}

function CreateFriendship(id)
{
    if (FriendshipRequest("friendships/create.json?id=", id))
    {
        alert("添加关注成功！");
        return true;
    }
    alert("添加关注失败，请稍候再试！");
    return false;
}

function RemoveFriendship(id)
{
    if (!confirm("确认要取消关注该用户吗？"))
        return false;
    if (FriendshipRequest("friendships/destroy.json?id=", id))
    {
        alert("取消关注成功！");
        return true;
    }
    alert("取消关注失败，请稍候再试！");
    return false;
}

/* ---------------------------------------------------------------- texts the program keeps */
// The program keeps texts for the pages (page events 204 and 205): names
// beginning with "session" only while it runs, per window (a page's state,
// to come back with after its web process died), other names in the user's
// cache folder. iWindow: "0" the bar, "1" or "2" the secondary windows.
// What comes back was written by a page from service texts: treat it as
// such.
var m_StoredTexts = {};

function SaveStoredText(iWindow, name, text)
{
    try
    {
        external.VXO_HTMLCUSTIOMEVENT(VXO_EVENT.KeepText, String(name), text == null ? "" : String(text), String(iWindow));
    }
    catch (e)
    {
    }
}

// The kept text ("" when none). The program answers through
// App_SetStoredText before the event call returns.
function LoadStoredText(iWindow, name)
{
    name = String(name);
    delete m_StoredTexts[name];
    try
    {
        external.VXO_HTMLCUSTIOMEVENT(VXO_EVENT.GiveBackText, name, String(iWindow));
    }
    catch (e)
    {
    }
    var text = m_StoredTexts[name];
    delete m_StoredTexts[name];
    return (typeof text == "string") ? text : "";
}

function App_SetStoredText(name, text)
{
    m_StoredTexts[String(name)] = (text == null) ? "" : String(text);
}

// A text handed back during a LoadStoredText still running (the program may
// call other page functions before that call returns).
function StoredTextAtHand(name)
{
    var text = m_StoredTexts[String(name)];
    return (typeof text == "string") ? text : "";
}
