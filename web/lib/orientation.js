// The device's orientation for tilt steering. Listens to `deviceorientation` and to the screen
// turning between portrait and landscape, and keeps the latest angles for the game, which reads
// them once a frame (tarnivo_orientation_read). Browsers that ask before they report the device's
// motion (DeviceOrientationEvent.requestPermission) are asked on the first tap or click, from
// inside its handler as they require.
mergeInto(LibraryManager.library, {
  $tarnivoOrientation: {
    installed: false,
    readings: 0, // grows with every event and every screen turn; 0 until the first
    alpha: NaN,
    beta: NaN,
    gamma: NaN,
    screen: 0,
    screenAngle: function () {
      var so = typeof screen !== 'undefined' ? screen.orientation : null;
      if (so && typeof so.angle === 'number') return so.angle;
      if (typeof window.orientation === 'number') return window.orientation;
      return 0;
    },
    install: function () {
      var o = tarnivoOrientation;
      o.installed = true;
      if (typeof window === 'undefined') return;
      var angle = function (v) {
        return typeof v === 'number' && isFinite(v) ? v : NaN;
      };
      window.addEventListener('deviceorientation', function (e) {
        o.alpha = angle(e.alpha);
        o.beta = angle(e.beta);
        o.gamma = angle(e.gamma);
        o.screen = o.screenAngle();
        o.readings++;
      });
      var turned = function () {
        o.screen = o.screenAngle();
        if (o.readings > 0) o.readings++;
      };
      if (typeof screen !== 'undefined' && screen.orientation &&
          screen.orientation.addEventListener) {
        screen.orientation.addEventListener('change', turned);
      }
      window.addEventListener('orientationchange', turned);
      o.screen = o.screenAngle();

      var Event = window.DeviceOrientationEvent;
      if (!Event || typeof Event.requestPermission !== 'function') return;
      var ask = function () {
        Event.requestPermission().then(function (state) {
          window.removeEventListener('touchend', ask, true);
          window.removeEventListener('click', ask, true);
          if (state !== 'granted') {
            console.warn('tilt: the browser does not allow the device orientation (' + state +
                         '); steer with the < > buttons or the keys');
          }
        }, function (error) {
          // Not from a gesture the browser counts: the next tap asks again.
          console.warn('tilt: asking for the device orientation failed: ' + error);
        });
      };
      window.addEventListener('touchend', ask, true);
      window.addEventListener('click', ask, true);
    },
  },

  // Writes alpha, beta, gamma (degrees, NaN where the browser gave none) and the screen angle to
  // out[0..3]; returns the count of readings so far (0: none yet, nothing written).
  tarnivo_orientation_read__deps: ['$tarnivoOrientation'],
  tarnivo_orientation_read: function (out) {
    var o = tarnivoOrientation;
    if (!o.installed) o.install();
    if (o.readings === 0) return 0;
    var at = out >> 3;
    HEAPF64[at] = o.alpha;
    HEAPF64[at + 1] = o.beta;
    HEAPF64[at + 2] = o.gamma;
    HEAPF64[at + 3] = o.screen;
    return o.readings;
  },
});
