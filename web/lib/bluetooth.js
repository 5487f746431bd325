// The web radio's browser side (src/platform/bluetooth/web/WebBluetoothGlue.cpp calls these):
// navigator.bluetooth's chooser, GATT connection, discovery, notifications, reads and writes.
// Every answer goes back to C++ through the tarnivo_bt_* entry points, which queue it for the
// next frame. The browser runs one GATT operation of a device at a time, so each device's
// operations wait for one another in a chain.
mergeInto(LibraryManager.library, {
  $TarnivoBt: {
    devices: [null],  // by handle; 0 is no device
    text: function (s) {
      var n = lengthBytesUTF8(s) + 1;
      var p = _malloc(n);
      stringToUTF8(s, p, n);
      return p;
    },
    // Calls an entry point with its string arguments in the module's memory, freed after.
    call: function (fn, args) {
      var owned = [];
      var values = args.map(function (a) {
        if (typeof a === 'string') {
          var p = TarnivoBt.text(a);
          owned.push(p);
          return p;
        }
        return a;
      });
      try {
        fn.apply(null, values);
      } finally {
        owned.forEach(function (p) { _free(p); });
      }
    },
    callBytes: function (fn, head, bytes) {
      var p = _malloc(Math.max(1, bytes.length));
      HEAPU8.set(bytes, p);
      try {
        TarnivoBt.call(fn, head.concat([p, bytes.length]));
      } finally {
        _free(p);
      }
    },
    lines: function (ptr) {
      var s = UTF8ToString(ptr);
      return s ? s.split('\n') : [];
    },
    key: function (service, characteristic) {
      return service + '|' + characteristic;
    },
    errorName: function (e) {
      return (e && e.name) ? String(e.name) : 'Error';
    },
    errorText: function (e) {
      return (e && e.message) ? String(e.message) : String(e);
    },
    // The handle of a device the browser gave the page, the same one each time it is given.
    adopt: function (device) {
      var handle = 1;
      while (handle < TarnivoBt.devices.length &&
             TarnivoBt.devices[handle].device.id !== device.id) {
        ++handle;
      }
      if (handle === TarnivoBt.devices.length) {
        TarnivoBt.devices.push({device: device, chars: new Map(), chain: Promise.resolve()});
      }
      var d = TarnivoBt.devices[handle];
      d.device = device;
      // Picked again, the device may come as a new object: each one is listened to once.
      if (!device.tarnivoListening) {
        device.tarnivoListening = true;
        device.addEventListener('gattserverdisconnected', function () {
          if (d.device !== device) return;
          console.info('Bluetooth: web: lost ' + (device.name || device.id));
          _tarnivo_bt_disconnected(handle);
        });
      }
      return handle;
    },
    // Runs op after the device's earlier operations; a failure is reported, the chain goes on.
    queue: function (handle, op, onError) {
      var d = TarnivoBt.devices[handle];
      if (!d) return;
      d.chain = d.chain.then(op).catch(onError);
    },
    listen: function (handle, service, ch) {
      if (ch.tarnivoListening) return;
      ch.tarnivoListening = true;
      // A notification and the answer to a readValue() both fire this event.
      ch.addEventListener('characteristicvaluechanged', function (event) {
        var v = event.target.value;
        var bytes = new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
        TarnivoBt.callBytes(_tarnivo_bt_value, [handle, service, ch.uuid], bytes);
      });
    },
    failed: function (handle, service, characteristic) {
      return function (e) {
        TarnivoBt.call(_tarnivo_bt_failed, [handle, service, characteristic,
          TarnivoBt.errorName(e), TarnivoBt.errorText(e)]);
      };
    },
    characteristic: function (handle, service, characteristic) {
      var d = TarnivoBt.devices[handle];
      var ch = d && d.chars.get(TarnivoBt.key(service, characteristic));
      if (!ch) {
        var e = new Error(characteristic + ' is not known on this device');
        e.name = 'NotFoundError';
        throw e;
      }
      return ch;
    },
  },

  tarnivo_bt_available__deps: ['$TarnivoBt'],
  tarnivo_bt_available: function () {
    return (typeof navigator !== 'undefined' && navigator.bluetooth) ? 1 : 0;
  },

  tarnivo_bt_request_device__deps: ['$TarnivoBt', 'malloc', 'free'],
  tarnivo_bt_request_device: function (request, namesPtr, servicesPtr, optionalPtr) {
    var filters = [];
    TarnivoBt.lines(namesPtr).forEach(function (n) { filters.push({name: n}); });
    TarnivoBt.lines(servicesPtr).forEach(function (s) { filters.push({services: [s]}); });
    var options = {filters: filters, optionalServices: TarnivoBt.lines(optionalPtr)};
    var answer;
    try {
      // Called from inside the press: the browser shows its chooser only then.
      answer = navigator.bluetooth.requestDevice(options);
    } catch (e) {
      answer = Promise.reject(e);
    }
    answer.then(function (device) {
      var handle = TarnivoBt.adopt(device);
      console.info('Bluetooth: web: chose ' + (device.name || device.id));
      TarnivoBt.call(_tarnivo_bt_chosen, [request, handle, device.name || '', device.id]);
    }, function (e) {
      console.info('Bluetooth: web: chooser: ' + TarnivoBt.errorName(e) + ': ' +
                   TarnivoBt.errorText(e));
      TarnivoBt.call(_tarnivo_bt_choose_failed, [request, TarnivoBt.errorName(e),
        TarnivoBt.errorText(e)]);
    });
  },

  tarnivo_bt_connect__deps: ['$TarnivoBt', 'malloc', 'free'],
  tarnivo_bt_connect: function (handle, attempt) {
    var d = TarnivoBt.devices[handle];
    if (!d) return;
    TarnivoBt.queue(handle, function () {
      return d.device.gatt.connect().then(function (server) {
        return server.getPrimaryServices();
      }).then(function (services) {
        return Promise.all(services.map(function (s) {
          return s.getCharacteristics().then(function (chs) {
            return {service: s, chars: chs};
          }, function () {
            return {service: s, chars: []};
          });
        }));
      }).then(function (found) {
        var table = [];
        d.chars = new Map();
        found.forEach(function (f) {
          table.push('s ' + f.service.uuid);
          f.chars.forEach(function (ch) {
            var p = ch.properties;
            var flags = (p.notify || p.indicate ? 'n' : '') + (p.read ? 'r' : '') +
                        (p.write ? 'w' : '') + (p.writeWithoutResponse ? 'x' : '');
            table.push('c ' + ch.uuid + ' ' + (flags || '-'));
            d.chars.set(TarnivoBt.key(f.service.uuid, ch.uuid), ch);
            TarnivoBt.listen(handle, f.service.uuid, ch);
          });
        });
        console.info('Bluetooth: web: connected ' + (d.device.name || d.device.id) + ', ' +
                     found.length + ' services');
        TarnivoBt.call(_tarnivo_bt_connected, [handle, attempt, table.join('\n')]);
      });
    }, function (e) {
      TarnivoBt.call(_tarnivo_bt_connect_failed, [handle, attempt, TarnivoBt.errorName(e),
        TarnivoBt.errorText(e)]);
    });
  },

  tarnivo_bt_disconnect__deps: ['$TarnivoBt'],
  tarnivo_bt_disconnect: function (handle) {
    // After the operations asked before it: what was written just before closing (the trainer
    // put at rest on quitting) must reach the device, not be cut off by the disconnection.
    TarnivoBt.queue(handle, function () {
      var d = TarnivoBt.devices[handle];
      if (d.device.gatt.connected) d.device.gatt.disconnect();
    }, function () {});
  },

  tarnivo_bt_start_notifications__deps: ['$TarnivoBt', 'malloc', 'free'],
  tarnivo_bt_start_notifications: function (handle, servicePtr, characteristicPtr) {
    var service = UTF8ToString(servicePtr), characteristic = UTF8ToString(characteristicPtr);
    TarnivoBt.queue(handle, function () {
      return TarnivoBt.characteristic(handle, service, characteristic).startNotifications()
        .then(function () {
          console.info('Bluetooth: web: subscribed ' + characteristic);
        });
    }, TarnivoBt.failed(handle, service, characteristic));
  },

  tarnivo_bt_read__deps: ['$TarnivoBt', 'malloc', 'free'],
  tarnivo_bt_read: function (handle, servicePtr, characteristicPtr) {
    var service = UTF8ToString(servicePtr), characteristic = UTF8ToString(characteristicPtr);
    TarnivoBt.queue(handle, function () {
      // The value arrives through characteristicvaluechanged, as a notification does.
      return TarnivoBt.characteristic(handle, service, characteristic).readValue()
        .then(function () {
          console.info('Bluetooth: web: read ' + characteristic);
        });
    }, TarnivoBt.failed(handle, service, characteristic));
  },

  tarnivo_bt_write__deps: ['$TarnivoBt', 'malloc', 'free'],
  tarnivo_bt_write: function (handle, servicePtr, characteristicPtr, bytesPtr, length) {
    var service = UTF8ToString(servicePtr), characteristic = UTF8ToString(characteristicPtr);
    var bytes = HEAPU8.slice(bytesPtr, bytesPtr + length);
    TarnivoBt.queue(handle, function () {
      var ch = TarnivoBt.characteristic(handle, service, characteristic);
      var p = ch.properties;
      var write = (!p.write && p.writeWithoutResponse && ch.writeValueWithoutResponse) ?
        ch.writeValueWithoutResponse(bytes) :
        (ch.writeValueWithResponse ? ch.writeValueWithResponse(bytes) : ch.writeValue(bytes));
      return write.then(function () {
        TarnivoBt.callBytes(_tarnivo_bt_written, [handle, service, characteristic], bytes);
      });
    }, TarnivoBt.failed(handle, service, characteristic));
  },
});
