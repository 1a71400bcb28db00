// The sky map's colour scale: the signal levels from none to the scale's top, in the colours
// the map draws the satellites in, with the scale's unit, and the colour of a satellite not
// tracked.
"use strict";

window.velkSkyScale = function (canvas, top, colourOf) {
  const c = canvas.getContext("2d");
  const width = canvas.width;
  const left = 8, right = width - 112, bar = 10;
  c.clearRect(0, 0, width, canvas.height);
  for (let x = left; x < right; x++) {
    c.fillStyle = colourOf((x - left) / (right - left - 1) * top, top);
    c.fillRect(x, 2, 1, bar);
  }
  c.fillStyle = "#666";
  c.font = "11px sans-serif";
  for (const [value, align] of [[0, "left"], [top / 2, "center"], [top, "right"]]) {
    c.textAlign = align;
    c.fillText(String(Math.round(value)), left + (right - left) * value / top, bar + 14);
  }
  c.textAlign = "left";
  c.fillText(top > 60 ? "signal (SS)" : "C/N0 (dB-Hz)", right + 14, bar);
  // A satellite not tracked: white, ringed.
  c.beginPath();
  c.arc(right + 19, bar + 11, 5, 0, 2 * Math.PI);
  c.fillStyle = "#fff";
  c.fill();
  c.strokeStyle = "#333";
  c.stroke();
  c.fillStyle = "#666";
  c.fillText("not tracked", right + 28, bar + 15);
};
