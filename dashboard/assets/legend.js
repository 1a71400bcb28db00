// The legend of a plot with more than one series: each series' name beside a swatch of the
// colour the plot draws it in, in a line of its own under the plot. (Dygraphs' own legend
// writes style attributes into its markup, which the page's content security policy refuses;
// a swatch's colour set through its style property is not markup.)
"use strict";

window.velkLegend = function (graph, plotElement) {
  const figure = plotElement.parentNode;
  let line = figure.querySelector(".plot-legend");
  if (!line) {
    line = document.createElement("p");
    line.className = "plot-legend";
    plotElement.after(line);
  }
  line.replaceChildren();
  const names = graph.getLabels().slice(1);
  const colours = graph.getColors();
  names.forEach(function (name, i) {
    const item = document.createElement("span");
    item.className = "item";
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.backgroundColor = colours[i];
    item.append(swatch, document.createTextNode(name));
    line.append(item);
  });
  return line;
};
