/*
 * xmlhttpurl.js - the HTTP request library of the Velmora pages.
 *
 * Every service call of the pages goes through XMLHttpRequestFun (on the
 * page's one request object) or downloadUrl (on a fresh one). The callback
 * always receives (response text, status); a request that cannot be sent
 * or whose answer cannot be read arrives as ("connect false", 400).
 */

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

// Sends one request on XMLHttpObj; a request still running on the same
// object is abandoned first. varAsync defaults to true.
function XMLHttpRequestFun(XMLHttpObj, url, callback, data, varAsync, user, psw)
{
    if (varAsync === undefined || varAsync === null)
        varAsync = true;
    varAsync = !!varAsync;

    var seq = (XMLHttpObj.vxoRequestSeq || 0) + 1;
    XMLHttpObj.vxoRequestSeq = seq;
    var delivered = false;

    function callBack(text, status)
    {
        try
        {
            callback(text, status);
        }
        catch (e)
        {
            try { callback("connect false", 400); } catch (e2) { }
        }
    }

    function deliver()
    {
        if (delivered || XMLHttpObj.vxoRequestSeq != seq)
            return;
        delivered = true;
        var status, text;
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
                try { callback("connect false", 400); } catch (e) { }
                return;
            }
            status = 200;
        }
        try
        {
            text = XMLHttpObj.responseText;
        }
        catch (e)
        {
            try { callback("connect false", 400); } catch (e2) { }
            return;
        }
        callBack(text, status);
    }

    // abandon the running request without its callback
    try { XMLHttpObj.onreadystatechange = function () { }; } catch (e) { }
    try { XMLHttpObj.abort(); } catch (e) { }

    var post = (typeof data == "string" && data.length > 0);
    var fullUrl = AddRandomParam(url);
    try
    {
        if (user !== undefined && user !== null && user !== "")
            XMLHttpObj.open(post ? "POST" : "GET", fullUrl, varAsync, String(user), String(psw == null ? "" : psw));
        else
            XMLHttpObj.open(post ? "POST" : "GET", fullUrl, varAsync);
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
        }
        XMLHttpObj.send(post ? data : null);
    }
    catch (e)
    {
        if (XMLHttpObj.vxoRequestSeq == seq && !delivered)
        {
            delivered = true;
            try { callback("connect false", 400); } catch (e2) { }
        }
        return;
    }
    if (!varAsync)
        deliver();
}

// One asynchronous request on a fresh request object.
function downloadUrl(url, callback, data, user, psw)
{
    var obj = CreateXMLHttp();
    if (!obj)
    {
        try { callback("connect false", 400); } catch (e) { }
        return;
    }
    XMLHttpRequestFun(obj, url, callback, data, true, user, psw);
}
