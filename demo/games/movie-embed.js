// Puts a Flash movie into a page the way script-embedded games of the time did: an
// <object> built at load time, with the movie's address given to a function call.
function embedMovie(url, targetId, width, height, options) {
  var target = document.getElementById(targetId);
  if (!target) return;
  var movie = document.createElement("object");
  movie.type = "application/x-shockwave-flash";
  movie.data = url;
  movie.width = String(width);
  movie.height = String(height);
  var params = { quality: "high", allowscriptaccess: "sameDomain", flashvars: (options && options.flashvars) || "" };
  Object.keys(params).forEach(function (name) {
    var param = document.createElement("param");
    param.name = name;
    param.value = params[name];
    movie.appendChild(param);
  });
  // Browsers without the player show what was there before.
  while (target.firstChild) movie.appendChild(target.firstChild);
  target.appendChild(movie);
}
