"""The real program under Xvfb + openbox keeps its window's place and size across runs.

Usage: window_state_test.py CASE VORNA_BINARY CLOSE_HELPER OUTPUT_DIR [WM_STATE_HELPER
       [EVENT_WATCHER]]
  window-comes-back-where-it-was: move and resize, close, start again: same geometry; the
      file has the fixed layout.
  corrupted-file-is-replaced: a broken file gives the configured window and is rewritten.
  termination-signal-saves-the-open-window: SIGTERM, SIGHUP and SIGINT each end the run with
      status 0 and the file holds the window as it was, maximised state included.
  lost-display-keeps-the-last-known-place: the X server goes away under the program; it ends
      and the file holds the place the window was last moved to.
  maximised-window-returns-to-its-normal-place: maximise, close, start again (maximised),
      un-maximise: the earlier normal place and size.
  size-follows-the-scale: saved at GDK_SCALE 2, started at 1: half the physical size (the same
      logical size), and back; a record larger than the screen comes back within it.
  first-frame-is-the-restored-one: over 20 starts with a remembered normal or maximised window,
      the X events of the window show it mapped at its remembered size, place and state, and
      never resized or moved after the map.
"""

import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xsession import (run_case, check, Fail, XSession, fresh_home, offline_command, await_end,  # noqa: E402
                      scratch_dir, stop, wait_for)

IDENTIFIER = "id.dunvalestudio.vorna"
CONFIGURED = (1440, 900)
MEMBERS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated",
           "fullscreen", "dpi"]


def state_file(env):
    return os.path.join(env["XDG_CONFIG_HOME"], IDENTIFIER, ".window-state.json")


def run_once(x, vorna, close_helper, env, root, output_dir, name, before_close=None):
    """Starts the program, hands its window to before_close, closes it; returns its geometry."""
    stderr_path = os.path.join(output_dir, f"{name}.stderr.txt")
    with open(stderr_path, "w") as stderr:
        program = subprocess.Popen(offline_command([vorna]), env=env, cwd=root,
                                   stdout=subprocess.DEVNULL, stderr=stderr)
    try:
        wait_for('a window titled "VORNA"',
                 lambda: x.windows_named("^VORNA$") or program.poll() is not None, 60)
        check(program.poll() is None, f"{name}: ended early: " + open(stderr_path).read())
        window = x.windows_named("^VORNA$")[0]
        time.sleep(1.0)  # let the restore and the window manager settle
        if before_close:
            before_close(window)
            time.sleep(1.0)
        geometry = x.geometry(window)
        result = subprocess.run([close_helper, str(window)], env=env, capture_output=True,
                                text=True)
        check(result.returncode == 0, f"close request failed: {result.stderr}")
        status = await_end(program, 30, f"{name}: closed window", output_dir, stderr_path)
        check(status == 0, f"{name}: ended with {status}: " + open(stderr_path).read())
        return geometry
    finally:
        stop(program)


def check_layout(text):
    check(not text.endswith("\n"), "the file ends with a line break")
    lines = text.split("\n")
    check(len(lines) == 15, f"expected 15 lines, got {len(lines)}:\n{text}")
    check(lines[1] == '  "main": {', f"unexpected second line {lines[1]!r}")
    keys = [line.strip().split('"')[1] for line in lines[2:13]]
    check(keys == MEMBERS, f"members out of order: {keys}")
    check(all(line.startswith("    ") and '": ' in line for line in lines[2:13]),
          "record members are not indented by four spaces with ': '")
    return json.loads(text)["main"]


def window_comes_back_where_it_was(vorna, close_helper, output_dir):
    with scratch_dir("vorna-ws-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))

        def move_and_resize(window):
            x.run(["xdotool", "windowsize", "--sync", str(window), "1200", "760"])
            x.run(["xdotool", "windowmove", "--sync", str(window), "230", "140"])

        moved = run_once(x, vorna, close_helper, env, root, output_dir, "first",
                         move_and_resize)
        check(moved[2:] == (1200, 760), f"the resize did not take: {moved}")
        with open(state_file(env)) as f:
            record = check_layout(f.read())
        check((record["width"], record["height"]) == (1200, 760), f"recorded {record}")

        again = run_once(x, vorna, close_helper, env, root, output_dir, "second")
        check(again == moved, f"came back at {again}, was at {moved}")


def corrupted_file_is_replaced(vorna, close_helper, output_dir):
    with scratch_dir("vorna-ws-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        os.makedirs(os.path.dirname(state_file(env)))
        with open(state_file(env), "w") as f:
            f.write('{\n  "main": {\n    "width": 300,\n    "height": 2')  # cut short
        geometry = run_once(x, vorna, close_helper, env, root, output_dir, "corrupted")
        check(geometry[2:] == CONFIGURED, f"not the configured size: {geometry}")
        with open(state_file(env)) as f:
            record = check_layout(f.read())
        check((record["width"], record["height"]) == CONFIGURED, f"rewritten as {record}")


def start_program(x, vorna, env, root, output_dir, name):
    stderr_path = os.path.join(output_dir, f"{name}.stderr.txt")
    with open(stderr_path, "w") as stderr:
        program = subprocess.Popen(offline_command([vorna]), env=env, cwd=root,
                                   stdout=subprocess.DEVNULL, stderr=stderr)
    wait_for('a window titled "VORNA"',
             lambda: x.windows_named("^VORNA$") or program.poll() is not None, 60)
    check(program.poll() is None, f"{name}: ended early: " + open(stderr_path).read())
    time.sleep(1.0)  # let the restore and the window manager settle
    return program, x.windows_named("^VORNA$")[0], stderr_path


def is_maximized(x, window):
    return "_NET_WM_STATE_MAXIMIZED_HORZ" in x.property(window, "_NET_WM_STATE")


def termination_signal_saves_the_open_window(vorna, close_helper, output_dir):
    with scratch_dir("vorna-ws-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        for number, (name, signal_number) in enumerate(
                (("SIGTERM", signal.SIGTERM), ("SIGHUP", signal.SIGHUP),
                 ("SIGINT", signal.SIGINT))):
            program, window, stderr_path = start_program(x, vorna, env, root, output_dir, name)
            try:
                width, height = 1200 + 40 * number, 760 + 30 * number
                x.run(["xdotool", "windowsize", "--sync", str(window), str(width), str(height)])
                x.run(["xdotool", "windowmove", "--sync", str(window), str(200 + 50 * number),
                       str(120 + 40 * number)])
                time.sleep(0.5)
                geometry = x.geometry(window)
                program.send_signal(signal_number)
                status = await_end(program, 30, f"{name}: signal", output_dir, stderr_path)
                check(status == 0, f"{name}: ended with {status}: " + open(stderr_path).read())
            finally:
                stop(program)
            with open(state_file(env)) as f:
                record = check_layout(f.read())
            check((record["width"], record["height"]) == (width, height),
                  f"{name}: recorded {record}, the window was {geometry}")
            check(record["visible"] and not record["maximized"], f"{name}: recorded {record}")


def lost_display_keeps_the_last_known_place(vorna, close_helper, output_dir):
    with scratch_dir("vorna-ws-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        program, window, stderr_path = start_program(x, vorna, env, root, output_dir, "lost")
        try:
            x.run(["xdotool", "windowsize", "--sync", str(window), "1250", "780"])
            x.run(["xdotool", "windowmove", "--sync", str(window), "310", "170"])
            time.sleep(1.0)
            check(not os.path.exists(state_file(env)), "the file was written before the end")
            x.processes[0].kill()  # the X server, as at the end of an X session
            status = await_end(program, 30, "lost display", output_dir, stderr_path)
            check(status == 0, f"ended with {status}: " + open(stderr_path).read())
        finally:
            stop(program)
        check(os.path.exists(state_file(env)), "no window-state file after the display went")
        with open(state_file(env)) as f:
            record = check_layout(f.read())
        check((record["width"], record["height"]) == (1250, 780), f"recorded {record}")
        check(abs(record["x"] - 310) <= 20 and abs(record["y"] - 170) <= 60,
              f"recorded {record}, not the last place (310, 170)")


def maximised_window_returns_to_its_normal_place(vorna, close_helper, output_dir, wm_state):
    with scratch_dir("vorna-ws-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))

        def maximise(window):
            x.run(["xdotool", "windowsize", "--sync", str(window), "1180", "720"])
            x.run(["xdotool", "windowmove", "--sync", str(window), "260", "150"])
            time.sleep(0.5)
            normal.append(x.geometry(window))
            x.run([wm_state, str(window), "add"])
            wait_for("the window to be maximised", lambda: is_maximized(x, window), 10)

        normal = []
        run_once(x, vorna, close_helper, env, root, output_dir, "maximised", maximise)
        with open(state_file(env)) as f:
            record = check_layout(f.read())
        check(record["maximized"], f"recorded {record}")
        check((record["width"], record["height"]) == (1180, 720),
              f"the maximised size was recorded as the normal one: {record}")

        def unmaximise(window):
            wait_for("the window to come back maximised", lambda: is_maximized(x, window), 10)
            x.run([wm_state, str(window), "remove"])
            wait_for("the window to be un-maximised", lambda: not is_maximized(x, window), 10)

        again = run_once(x, vorna, close_helper, env, root, output_dir, "unmaximised", unmaximise)
        check(again == normal[0], f"un-maximised at {again}, the normal place was {normal[0]}")


def write_record(env, width, height, x, y, maximized=False, dpi=None, prev=(0, 0)):
    members = {"width": width, "height": height, "x": x, "y": y, "prev_x": prev[0],
               "prev_y": prev[1], "maximized": maximized, "visible": True, "decorated": True,
               "fullscreen": False}
    if dpi is not None:
        members["dpi"] = dpi
    os.makedirs(os.path.dirname(state_file(env)), exist_ok=True)
    with open(state_file(env), "w") as f:
        json.dump({"main": members}, f, indent=2)


def frame_extents(x, window):
    """left, right, top, bottom of the window manager's frame around a client window."""
    text = x.property(window, "_NET_FRAME_EXTENTS")
    values = text.split("=")[-1].split(",") if "=" in text else []
    return tuple(int(v) for v in values) if len(values) == 4 else (0, 0, 0, 0)


def size_follows_the_scale(vorna, close_helper, output_dir):
    with scratch_dir("vorna-ws-e2e-") as root, XSession(3840, 2160) as x:
        home = fresh_home(root)
        at = {scale: dict(x.env(home), GDK_SCALE=str(scale)) for scale in (1, 2)}

        def resize(window):
            x.run(["xdotool", "windowsize", "--sync", str(window), "2400", "1520"])

        resized = run_once(x, vorna, close_helper, at[2], root, output_dir, "scale-2", resize)
        check(resized[2:] == (2400, 1520), f"the resize did not take: {resized}")
        with open(state_file(at[2])) as f:
            record = check_layout(f.read())
        check((record["width"], record["height"], record["dpi"]) == (2400, 1520, 192),
              f"at GDK_SCALE 2 recorded {record}")

        at_one = run_once(x, vorna, close_helper, at[1], root, output_dir, "scale-1")
        check(at_one[2:] == (1200, 760),
              f"at GDK_SCALE 1 the window is {at_one[2:]}, not half of 2400x1520")
        with open(state_file(at[1])) as f:
            record = check_layout(f.read())
        check((record["width"], record["height"], record["dpi"]) == (1200, 760, 96),
              f"at GDK_SCALE 1 recorded {record}")

        again = run_once(x, vorna, close_helper, at[2], root, output_dir, "scale-2-again")
        check(again[2:] == (2400, 1520), f"back at GDK_SCALE 2 the window is {again[2:]}")

        # An old file (no "dpi") keeps its physical size, as before.
        write_record(at[1], 1300, 800, 120, 90)
        old = run_once(x, vorna, close_helper, at[1], root, output_dir, "old-format")
        check(old[2:] == (1300, 800), f"a record without \"dpi\" came back at {old[2:]}")

        write_record(at[1], 5000, 3000, 40, 30, dpi=96)
        frames = []
        large = run_once(x, vorna, close_helper, at[1], root, output_dir, "larger-than-screen",
                         lambda window: frames.append(frame_extents(x, window)))
        left, right, top, bottom = frames[0] if frames else (0, 0, 0, 0)
        check(large[0] - left >= 0 and large[1] - top >= 0 and
              large[0] + large[2] + right <= 3840 and large[1] + large[3] + bottom <= 2160,
              f"a record larger than the screen came back at {large} with frame {frames}")


def first_frame_is_the_restored_one(vorna, close_helper, output_dir, watcher):
    starts = int(os.environ.get("VORNA_FIRST_FRAME_STARTS", "20"))
    with scratch_dir("vorna-ws-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        faults, seen = [], []
        for number in range(starts):
            maximised = number % 2 == 1
            if maximised:
                write_record(env, 1180, 720, 0, 0, maximized=True, dpi=96, prev=(260, 150))
            else:
                write_record(env, 1200, 760, 230, 140, dpi=96)
            name = f"start-{number + 1}"
            events_path = os.path.join(output_dir, f"{name}.events.txt")
            with open(events_path, "w") as events_file:
                watching = subprocess.Popen([watcher], env=env, stdout=events_file,
                                            stderr=subprocess.DEVNULL)
            try:
                wait_for("the event watcher", lambda: "ready" in open(events_path).read(), 10)
                program, window, stderr_path = start_program(x, vorna, env, root, output_dir,
                                                             name)
                try:
                    final = x.geometry(window)
                    left, _, top, _ = frame_extents(x, window)
                    result = subprocess.run([close_helper, str(window)], env=env,
                                            capture_output=True, text=True)
                    check(result.returncode == 0, f"close request failed: {result.stderr}")
                    status = await_end(program, 30, f"{name}: closed window", output_dir,
                                       stderr_path)
                    check(status == 0, f"{name}: ended with {status}")
                finally:
                    stop(program)
            finally:
                stop(watching)
            lines = [line.split() for line in open(events_path).read().splitlines()[1:]]
            mine = [line for line in lines if len(line) > 1 and line[1] == str(window)]
            maps = [i for i, line in enumerate(mine) if line[0] == "map"]
            if not maps:
                faults.append(f"{name}: no MapNotify seen for {window}: {mine[:6]}")
                continue
            first_map = maps[0]
            sized = [line for line in mine[:first_map] if line[0] in ("create", "configure")]
            at_map = (int(sized[-1][4]), int(sized[-1][5])) if sized else None
            # Up to the close: the window manager's un-managing moves and sizes it again.
            shown = mine[first_map + 1:]
            ends = [i for i, line in enumerate(shown) if line[0] in ("unmap", "reparent")]
            after = [line for line in shown[:ends[0] if ends else len(shown)]
                     if line[0] == "configure"]
            sizes_after = {(int(line[4]), int(line[5])) for line in after}
            places_after = {(int(line[2]), int(line[3])) for line in after if line[6] == "1"}
            state_at_map = mine[first_map][2] == "1"
            seen.append((name, at_map, state_at_map, len(after)))
            if maximised:
                ok = (state_at_map and at_map == final[2:] and sizes_after <= {final[2:]} and
                      at_map != (1180, 720))
            else:
                ok = (not state_at_map and at_map == (1200, 760) and sizes_after <= {(1200, 760)}
                      and places_after <= {final[:2]} and
                      (final[0] - left, final[1] - top) == (230, 140))
            if not ok or len(maps) != 1:
                faults.append(f"{name} ({'maximised' if maximised else 'normal'}): mapped at "
                              f"{at_map}, maximised {state_at_map}, then sizes {sizes_after}, "
                              f"places {places_after}, settled at {final}, frame {left},{top}, "
                              f"{len(maps)} maps")
        print(f"# {starts} starts, (start, size at MapNotify, maximised at MapNotify, "
              f"ConfigureNotify after it): {seen}", flush=True)
        check(not faults, f"{len(faults)} of {starts} starts showed another first frame: {faults}")


def main():
    case, vorna, close_helper, output_dir = sys.argv[1:5]
    wm_state = sys.argv[5] if len(sys.argv) > 5 else None
    watcher = sys.argv[6] if len(sys.argv) > 6 else None
    os.makedirs(output_dir, exist_ok=True)
    cases = {
        "window-comes-back-where-it-was": window_comes_back_where_it_was,
        "corrupted-file-is-replaced": corrupted_file_is_replaced,
        "termination-signal-saves-the-open-window": termination_signal_saves_the_open_window,
        "lost-display-keeps-the-last-known-place": lost_display_keeps_the_last_known_place,
        "maximised-window-returns-to-its-normal-place":
            lambda *args: maximised_window_returns_to_its_normal_place(*args, wm_state),
        "size-follows-the-scale": size_follows_the_scale,
        "first-frame-is-the-restored-one":
            lambda *args: first_frame_is_the_restored_one(*args, watcher),
    }
    return run_case(cases, case, vorna, close_helper, output_dir)


if __name__ == "__main__":
    sys.exit(main())
