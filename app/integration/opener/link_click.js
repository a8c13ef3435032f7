// Takes over link clicks that would open a new window or tab (target "_blank", or Ctrl/Shift
// held) for web, mail and phone links, and asks the host to open them outside instead.
(function () {
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) {
      return;
    }
    // The composed path reaches into shadow trees; it ends with the document and the window,
    // which have no element name.
    var anchor = null;
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var name = path[i].nodeName;
      if (typeof name === "string" && name.toUpperCase() === "A") {
        anchor = path[i];
        break;
      }
    }
    if (!anchor || !anchor.href) {
      return;
    }
    if (anchor.target !== "_blank" && !event.ctrlKey && !event.shiftKey) {
      return;
    }
    var url = new URL(anchor.href);
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) === -1) {
      return;
    }
    event.preventDefault();
    window.__vornaIpc.invoke("plugin:opener|open_url", { url: url.href });
  });
})();
