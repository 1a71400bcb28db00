// The status page on a screen narrower than its 80 columns: drawn smaller, so that the whole
// page fits the width and nothing scrolls sideways. A button beside it shows it at its own size
// instead (scrolled within its frame) and back. On a wide screen the page is left as it is.
"use strict";

window.velkPageFit = (function () {
  const SIZE_PX = 13;  // the page's own font size (dashboard.css)
  let actual = false;

  function fit() {
    const page = document.getElementById("page");
    const frame = page.parentNode;
    const button = document.getElementById("page-size");
    page.style.fontSize = "";
    const natural = page.offsetWidth;
    const room = frame.clientWidth;
    const narrow = natural > room;
    button.hidden = !narrow;
    frame.classList.toggle("actual", narrow && actual);
    if (narrow && !actual) page.style.fontSize = Math.floor(SIZE_PX * room / natural * 100) / 100 + "px";
    button.textContent = actual ? "fit to the screen" : "actual size";
  }

  function start() {
    document.getElementById("page-size").addEventListener("click", function () {
      actual = !actual;
      fit();
    });
    window.addEventListener("resize", fit);
    fit();
  }

  return { fit: fit, start: start };
})();
