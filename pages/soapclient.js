/*
 * soapclient.js - a small SOAP 1.1 client for page scripts (the stock
 * quote service). Loaded by the stocks page before xmlhttpurl.js and fun.js.
 *
 *   var p = new SOAPClientParameters(); p.add("code", "600000");
 *   SOAPClient.init(G_QUOTESPATH + "StockService/StockService.wsdl");
 *   SOAPClient.invokesoap("getStockPrice", p, true, function (r, xml) { ... });
 */

var SOAP_NS_WSDL = "http://schemas.xmlsoap.org/wsdl/";
var SOAP_NS_WSDLSOAP = "http://schemas.xmlsoap.org/wsdl/soap/";
// The discovery probe: a method named after the studio, with its web domain.
var SOAP_PROBE_METHOD = "Vexo";
var SOAP_PROBE_SENDER = "www.vexo.example";

function SOAPXmlEscape(v)
{
    return String(v == null ? "" : v).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function SOAPClientParameters()
{
    var names = [], values = [];
    this.add = function (name, value)
    {
        names.push(String(name));
        values.push(value);
        return this;
    };
    this.toXml = function ()
    {
        var xml = "";
        for (var i = 0; i < names.length; i++)
            xml += "<" + names[i] + ">" + SOAPXmlEscape(values[i]) + "</" + names[i] + ">";
        return xml;
    };
}

function SOAPRandomUrl(url)
{
    return url + (url.indexOf("?") >= 0 ? "&" : "?") + "random_download_url=" + Math.random();
}

function SOAPNewRequest()
{
    if (typeof window.XMLHttpRequest != "undefined")
        return new XMLHttpRequest();
    return new ActiveXObject("MSXML2.XMLHTTP");
}

function SOAPResponseXml(xhr)
{
    var doc = xhr.responseXML;
    if ((!doc || !doc.documentElement) && xhr.responseText && typeof DOMParser != "undefined")
        doc = new DOMParser().parseFromString(xhr.responseText, "text/xml");
    if (doc && doc.getElementsByTagName("parsererror").length)
        return null;
    return doc;
}

function SOAPEnvelope(method, ns, parameters)
{
    return '<?xml version="1.0" encoding="utf-8"?>'
        + '<soap:Envelope xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'
        + ' xmlns:xsd="http://www.w3.org/2001/XMLSchema"'
        + ' xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">'
        + "<soap:Body>"
        + "<" + method + ' xmlns="' + SOAPXmlEscape(ns).replace(/"/g, "&quot;") + '">'
        + (parameters ? parameters.toXml() : "")
        + "</" + method + "></soap:Body></soap:Envelope>";
}

// The location attribute at wsdl:definitions / wsdl:service / wsdl:port / soap:address.
function SOAPFindLocation(doc)
{
    if (!doc || !doc.documentElement)
        return "";
    var root = doc.documentElement;
    if (root.namespaceURI != SOAP_NS_WSDL || root.localName != "definitions")
        return "";
    for (var s = root.firstChild; s; s = s.nextSibling)
    {
        if (s.nodeType != 1 || s.namespaceURI != SOAP_NS_WSDL || s.localName != "service")
            continue;
        for (var p = s.firstChild; p; p = p.nextSibling)
        {
            if (p.nodeType != 1 || p.namespaceURI != SOAP_NS_WSDL || p.localName != "port")
                continue;
            for (var a = p.firstChild; a; a = a.nextSibling)
            {
                if (a.nodeType == 1 && a.namespaceURI == SOAP_NS_WSDLSOAP && a.localName == "address")
                {
                    var loc = a.getAttribute("location");
                    if (loc)
                        return loc;
                }
            }
        }
    }
    return "";
}

var SOAPClient = {
    url: "",
    wsdls: {},

    // Learns the service address from the WSDL document address (once).
    init: function (SOAPSvrUrl)
    {
        if (SOAPClient.url)
            return;
        var wsdlDoc = null;
        try
        {
            var x = SOAPNewRequest();
            x.open("GET", SOAPSvrUrl + "?wsdl", false);
            x.send(null);
            if (x.status == 200)
                wsdlDoc = SOAPResponseXml(x);
        }
        catch (e) { }
        var loc = "";
        try
        {
            var ns = (wsdlDoc && wsdlDoc.documentElement) ? (wsdlDoc.documentElement.getAttribute("targetNamespace") || "") : "";
            var p = new SOAPClientParameters();
            p.add("Sender", SOAP_PROBE_SENDER);
            var y = SOAPNewRequest();
            y.open("POST", SOAPRandomUrl(SOAPSvrUrl), false);
            y.setRequestHeader("SOAPAction", (ns.charAt(ns.length - 1) == "/" ? ns : ns + "/") + SOAP_PROBE_METHOD);
            y.setRequestHeader("Content-Type", "text/xml; charset=utf-8");
            y.send(SOAPEnvelope(SOAP_PROBE_METHOD, ns, p));
            loc = SOAPFindLocation(SOAPResponseXml(y));
        }
        catch (e) { }
        if (!loc)
            loc = SOAPFindLocation(wsdlDoc);
        if (loc)
            SOAPClient.url = loc;
    },

    getWsdl: function (url)
    {
        if (SOAPClient.wsdls[url])
            return SOAPClient.wsdls[url];
        var x = SOAPNewRequest();
        x.open("GET", url + "?wsdl", false);
        x.send(null);
        var doc = SOAPResponseXml(x);
        if (!doc || !doc.documentElement)
            throw new Error("WSDL unavailable");
        SOAPClient.wsdls[url] = doc;
        return doc;
    },

    // callback(result or error, response document)
    invokesoap: function (method, parameters, async, callback)
    {
        var url = SOAPClient.url;
        var xhr;
        try
        {
            if (!url)
                throw new Error("service address unknown");
            var wsdl = SOAPClient.getWsdl(url);
            var ns = wsdl.documentElement.getAttribute("targetNamespace") || "";
            xhr = SOAPNewRequest();
            xhr.open("POST", SOAPRandomUrl(url), !!async);
            xhr.setRequestHeader("SOAPAction", (ns.charAt(ns.length - 1) == "/" ? ns : ns + "/") + method);
            xhr.setRequestHeader("Content-Type", "text/xml; charset=utf-8");
            var done = function ()
            {
                var doc = null;
                try { doc = SOAPResponseXml(xhr); } catch (e) { }
                var result = (xhr.status == 200 && doc) ? doc.documentElement : new Error("SOAP status " + xhr.status);
                if (callback)
                    callback(result, doc);
                return doc;
            };
            if (async)
            {
                xhr.onreadystatechange = function ()
                {
                    if (xhr.readyState == 4)
                        done();
                };
                // an answer that does not come ends as a failed one (status 0)
                if (typeof G_REQUEST_TIME_LIMIT != "undefined")
                    xhr.timeout = G_REQUEST_TIME_LIMIT;
            }
            xhr.send(SOAPEnvelope(method, ns, parameters));
            if (!async)
                return done();
        }
        catch (e)
        {
            if (callback)
            {
                try { callback(e, null); } catch (e2) { }
            }
        }
        return null;
    }
};
