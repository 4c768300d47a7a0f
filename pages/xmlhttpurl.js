/*
 * xmlhttpurl.js - the HTTP request library of the Velmora pages.
 *
 * Every service call of the pages goes through XMLHttpRequestFun (on the
 * page's one request object) or downloadUrl (on a fresh one). The callback
 * always receives (response text, status, details); a request that cannot be
 * sent, whose answer cannot be read, or that takes longer than its time limit
 * arrives as ("connect false", 400). details: { timedOut, retryAfter } where
 * retryAfter is the answer's Retry-After in milliseconds, or -1.
 */

// Time limit of an asynchronous request when the caller names none.
var G_REQUEST_TIME_LIMIT = 30000;

var G_XMLHTTP_PROGIDS = ["MSXML2.XMLHTTP.6.0", "MSXML2.XMLHTTP.3.0", "MSXML2.XMLHTTP.5.0",
                         "MSXML2.XMLHTTP.4.0", "MSXML2.XMLHTTP", "Microsoft.XMLHTTP"];

// A new request object: the browser's own, else the first ActiveX class
// that can be created; null when there is none.
function CreateXMLHttp()
{
    if (typeof window.XMLHttpRequest != "undefined")
    {
        try { return new XMLHttpRequest(); } catch (e) { }
    }
    if (typeof window.ActiveXObject != "undefined")
    {
        for (var i = 0; i < G_XMLHTTP_PROGIDS.length; i++)
        {
            try { return new ActiveXObject(G_XMLHTTP_PROGIDS[i]); } catch (e) { }
        }
    }
    return null;
}

// Appends the cache-breaking parameter: after "&" when the address already
// carries a query, after "?" otherwise.
function AddRandomParam(url)
{
    url = String(url);
    var hash = "";
    var iHash = url.indexOf("#");
    if (iHash >= 0)
    {
        hash = url.substring(iHash);
        url = url.substring(0, iHash);
    }
    var sep = (url.indexOf("?") >= 0) ? "&" : "?";
    return url + sep + "random_download_url=" + Math.random() + hash;
}

// Form encoding of POST bodies: fields is an array of [name, value] pairs.
function EncodeFormValue(v)
{
    return encodeURIComponent(v == null ? "" : String(v))
        .replace(/[!'()*]/g, function (c) { return "%" + c.charCodeAt(0).toString(16).toUpperCase(); })
        .replace(/%20/g, "+");
}

function BuildFormData(fields)
{
    var parts = [];
    for (var i = 0; i < fields.length; i++)
    {
        parts.push(EncodeFormValue(fields[i][0]) + "=" + EncodeFormValue(fields[i][1]));
    }
    return parts.join("&");
}

// True when the address is fetched over the network (a status of 0 then
// means the request never got an answer).
function IsNetworkUrl(url)
{
    var m = /^([a-z][a-z0-9+.\-]*):/i.exec(String(url));
    var scheme = m ? m[1].toLowerCase() : String(window.location.protocol).replace(":", "").toLowerCase();
    return scheme == "http" || scheme == "https";
}

// A Retry-After value (seconds, or an HTTP date) in milliseconds from now;
// -1 when there is none or it cannot be read.
function ParseRetryAfter(value, nowMs)
{
    if (value === null || value === undefined)
        return -1;
    value = String(value).trim();
    if (value == "")
        return -1;
    if (/^\d+$/.test(value))
        return value.length > 9 ? 1e12 : parseInt(value, 10) * 1000;
    var when = Date.parse(value);
    if (isNaN(when))
        return -1;
    var now = (nowMs === undefined) ? new Date().getTime() : nowMs;
    return Math.max(0, when - now);
}

function NoDetails()
{
    return { timedOut: false, retryAfter: -1 };
}

// The Basic "Authorization" value of an account: name ":" password, UTF-8,
// in base64 (as the portal's challenge asks with charset="UTF-8").
function BasicAuthorization(user, psw)
{
    var text = String(user) + ":" + String(psw == null ? "" : psw);
    var bytes = unescape(encodeURIComponent(text));
    return "Basic " + btoa(bytes);
}

// Sends one request on XMLHttpObj; a request still running on the same
// object is abandoned first. varAsync defaults to true. An asynchronous
// request that has no complete answer after timeLimit milliseconds
// (default G_REQUEST_TIME_LIMIT) is abandoned and reported as
// ("connect false", 400) with details.timedOut set.
function XMLHttpRequestFun(XMLHttpObj, url, callback, data, varAsync, user, psw, timeLimit)
{
    if (varAsync === undefined || varAsync === null)
        varAsync = true;
    varAsync = !!varAsync;
    timeLimit = Number(timeLimit);
    if (!(timeLimit > 0))
        timeLimit = G_REQUEST_TIME_LIMIT;

    var seq = (XMLHttpObj.vxoRequestSeq || 0) + 1;
    XMLHttpObj.vxoRequestSeq = seq;
    var delivered = false;
    if (XMLHttpObj.vxoTimeLimitTimer)
    {
        clearTimeout(XMLHttpObj.vxoTimeLimitTimer);
        XMLHttpObj.vxoTimeLimitTimer = null;
    }

    function stopTimer()
    {
        if (XMLHttpObj.vxoRequestSeq == seq && XMLHttpObj.vxoTimeLimitTimer)
        {
            clearTimeout(XMLHttpObj.vxoTimeLimitTimer);
            XMLHttpObj.vxoTimeLimitTimer = null;
        }
    }

    function fail(details)
    {
        try { callback("connect false", 400, details || NoDetails()); } catch (e) { }
    }

    function callBack(text, status, details)
    {
        try
        {
            callback(text, status, details);
        }
        catch (e)
        {
            fail();
        }
    }

    function deliver()
    {
        if (delivered || XMLHttpObj.vxoRequestSeq != seq)
            return;
        delivered = true;
        stopTimer();
        var status, text, details = NoDetails();
        try
        {
            status = XMLHttpObj.status;
        }
        catch (e)
        {
            status = varAsync ? 200 : 400;
        }
        if (varAsync && (status === 0 || status === undefined || status === null))
        {
            // No status: a local file answers so. A network address that
            // answers so was never reached.
            if (IsNetworkUrl(url))
            {
                fail();
                return;
            }
            status = 200;
        }
        try
        {
            details.retryAfter = ParseRetryAfter(XMLHttpObj.getResponseHeader("Retry-After"));
        }
        catch (e)
        {
        }
        try
        {
            text = XMLHttpObj.responseText;
        }
        catch (e)
        {
            fail(details);
            return;
        }
        callBack(text, status, details);
    }

    function timedOut()
    {
        XMLHttpObj.vxoTimeLimitTimer = null;
        if (delivered || XMLHttpObj.vxoRequestSeq != seq)
            return;
        delivered = true;
        try { XMLHttpObj.onreadystatechange = function () { }; } catch (e) { }
        try { XMLHttpObj.abort(); } catch (e) { }
        fail({ timedOut: true, retryAfter: -1 });
    }

    // abandon the running request without its callback
    try { XMLHttpObj.onreadystatechange = function () { }; } catch (e) { }
    try { XMLHttpObj.abort(); } catch (e) { }

    var post = (typeof data == "string" && data.length > 0);
    var fullUrl = AddRandomParam(url);
    try
    {
        XMLHttpObj.open(post ? "POST" : "GET", fullUrl, varAsync);
        // The account goes with the request as its Basic authorization, not
        // to open(): the engine would write it into the address it gives an
        // HTTP proxy and offer it as the proxy's own credentials.
        if (user !== undefined && user !== null && user !== "")
            XMLHttpObj.setRequestHeader("Authorization", BasicAuthorization(user, psw));
        if (post)
        {
            // the engine writes Content-Length itself from the body
            XMLHttpObj.setRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=UTF-8");
        }
        if (varAsync)
        {
            XMLHttpObj.onreadystatechange = function ()
            {
                if (XMLHttpObj.vxoRequestSeq == seq && XMLHttpObj.readyState == 4)
                    deliver();
            };
            XMLHttpObj.vxoTimeLimitTimer = setTimeout(timedOut, timeLimit);
        }
        XMLHttpObj.send(post ? data : null);
    }
    catch (e)
    {
        if (XMLHttpObj.vxoRequestSeq == seq && !delivered)
        {
            delivered = true;
            stopTimer();
            fail();
        }
        return;
    }
    if (!varAsync)
        deliver();
}

// One asynchronous request on a fresh request object.
function downloadUrl(url, callback, data, user, psw, timeLimit)
{
    var obj = CreateXMLHttp();
    if (!obj)
    {
        try { callback("connect false", 400, NoDetails()); } catch (e) { }
        return;
    }
    XMLHttpRequestFun(obj, url, callback, data, true, user, psw, timeLimit);
}
