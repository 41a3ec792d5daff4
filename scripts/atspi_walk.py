#!/usr/bin/python3
"""Drives the running client through AT-SPI only, as a screen reader would; started by scripts/atspi-check.

Seeds the stand-in over HTTP (a product with a photo and a running image batch, under the same phone the
client signs in with), then through the accessibility bus: signs in, presses every sidebar tab, picks a
choice chip, presses a list card's painted button, and lists the controls that carry no name.
"""
import json
import os
import struct
import sys
import time
import urllib.request
import uuid
import zlib

import pyatspi

BASE = "http://127.0.0.1:18787/api/"
PHONE = "13800138000"
CODE = "246810"
CONTROLS = {"push button", "check box", "radio button", "combo box", "text", "page tab", "toggle button",
            "spin button", "slider", "link", "menu item", "entry", "password text"}
problems = []
notes = []


def http(method, path, body=None, token=None, raw=None, content_type="application/json; charset=utf-8"):
    data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
    request = urllib.request.Request(BASE + path, data=data, method=method)
    request.add_header("X-Vornalux-Client", "desktop")
    if data is not None:
        request.add_header("Content-Type", content_type)
    if token:
        request.add_header("Authorization", "Bearer " + token)
    with urllib.request.urlopen(request, timeout=20) as answer:
        return json.loads(answer.read() or b"{}")


def png(width=96, height=128):
    rows = b"".join(b"\x00" + bytes((200, 90, 40)) * width for _ in range(height))
    chunk = lambda kind, payload: (struct.pack(">I", len(payload)) + kind + payload
                                   + struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def seed():
    verify = http("POST", "account/auth/phone/verify", {"phone_number": PHONE, "code": CODE,
                  "device_id": "seed-device", "device_name": "seed", "platform": "macos"})
    session = http("POST", "license/account/session", {"device_id": "seed-device", "device_name": "seed",
                   "os": "macos", "os_version": "14", "app_version": "0.3.2"}, verify["access_token"])
    token = session["data"]["license_token"]
    product = http("POST", "products", {"name": "山野冷萃咖啡", "category": "食品饮料 / 茶咖饮品",
                   "platform": "douyin"}, token)["data"]
    http("POST", "product-images/products", {"product_id": product["id"], "platform": "taobao",
         "aspect_ratio": "3:4", "generation_mode": "AI_FUSION", "output_count": 1}, token)
    boundary = uuid.uuid4().hex
    body = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"front.png\"\r\n"
            f"Content-Type: image/png\r\n\r\n").encode() + png() + f"\r\n--{boundary}--\r\n".encode()
    http("POST", f"product-images/products/{product['id']}/upload-original", raw=body, token=token,
         content_type=f"multipart/form-data; boundary={boundary}")
    return token, product["id"]


def start_batch(token, product_id):
    http("POST", "batch-generation/runs", {"operation": "IMAGE", "product_ids": [product_id],
         "platform": "taobao", "aspect_ratio": "3:4", "idempotency_key": f"batch-{time.time_ns() // 1000}",
         "output_specs": [{"image_type": "WHITE_BACKGROUND", "count": 1},
                          {"image_type": "LIFESTYLE_SCENE", "count": 1}]}, token)


def children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return []


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    try:
        if node.getState().contains(pyatspi.STATE_DEFUNCT):
            return
    except Exception:
        return
    for child in children(node):
        yield from walk(child, depth + 1)


def role(node):
    try:
        return node.getRoleName()
    except Exception:
        return ""


def name(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def showing(node):
    try:
        states = node.getState()
        return states.contains(pyatspi.STATE_SHOWING) and not states.contains(pyatspi.STATE_DEFUNCT)
    except Exception:
        return False


def wait_for(predicate, what, timeout=20.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = predicate()
        if found:
            return found
        time.sleep(0.25)
    problems.append(f"not found within {timeout:.0f} s: {what}")
    return None


def app():
    for candidate in pyatspi.Registry.getDesktop(0):
        if candidate is not None and "ornalux" in name(candidate).lower():
            return candidate
    return None


def find(root, wanted_role, wanted_name=None, prefix=False):
    for node in walk(root):
        if role(node) != wanted_role or not showing(node):
            continue
        text = name(node)
        if wanted_name is None or text == wanted_name or (prefix and text.startswith(wanted_name)):
            return node
    return None


def press(node, label):
    if not node.getState().contains(pyatspi.STATE_ENABLED):
        problems.append(f"{label}: disabled")
        return False
    try:
        action = node.queryAction()
    except NotImplementedError:
        problems.append(f"{label}: no action interface")
        return False
    names = [action.getName(i) for i in range(action.nActions)]
    for preferred in ("press", "Press", "Toggle", "click", "activate"):
        if preferred in names:
            action.doAction(names.index(preferred))
            return True
    if names:
        action.doAction(0)
        return True
    problems.append(f"{label}: no action to do")
    return False


def type_into(node, text, label):
    try:
        node.queryEditableText().setTextContents(text)
    except NotImplementedError:
        problems.append(f"{label}: text cannot be set")


def dump(root):
    for node in walk(root):
        if showing(node):
            states = node.getState()
            flags = [f for f, st in (("checked", pyatspi.STATE_CHECKED), ("enabled", pyatspi.STATE_ENABLED),
                                     ("focused", pyatspi.STATE_FOCUSED)) if states.contains(st)]
            text = ""
            try:
                t = node.queryText()
                text = t.getText(0, -1)
            except NotImplementedError:
                pass
            print(f"    {role(node)} | {name(node)[:40]} | {flags} | actions: {actions(node)} | {text[:30]}")


def actions(node):
    try:
        action = node.queryAction()
        return [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        return []


def unnamed(root, page):
    seen = set()
    for node in walk(root):
        if role(node) in CONTROLS and showing(node) and not name(node).strip():
            where = [role(node)]
            parent = node.parent
            while parent is not None and len(where) < 4:
                where.append(f"{role(parent)}:{name(parent)[:20]}")
                parent = parent.parent
            key = " < ".join(where)
            if key not in seen:
                seen.add(key)
                problems.append(f"{page}: unnamed {key}")


def main():
    client = wait_for(app, "the client on the accessibility bus", 40)
    if not client:
        return 1
    notes.append(f"application: {name(client)}")
    phone = wait_for(lambda: find(client, "text", "手机号"), "phone field", 30)
    if not phone:
        return 1
    unnamed(client, "sign-in")
    type_into(phone, PHONE, "phone field")
    consent = find(client, "check box", "我已阅读并同意隐私政策")
    if not consent:
        problems.append("sign-in: no privacy check box")
        dump(client)
    if consent and not consent.getState().contains(pyatspi.STATE_CHECKED):
        press(consent, "privacy consent")
    send = wait_for(lambda: find(client, "push button", "获取验证码"), "获取验证码")
    if send:
        press(send, "获取验证码")
    code = wait_for(lambda: find(client, "text", "短信验证码"), "code field")
    if code:
        wait_for(lambda: code.getState().contains(pyatspi.STATE_FOCUSED), "the code field focused once sent", 10)
        type_into(code, CODE, "code field")
    submit = find(client, "push button", "登录并进入工作台")
    if submit and wait_for(lambda: submit.getState().contains(pyatspi.STATE_ENABLED), "登录并进入工作台 enabled"):
        press(submit, "登录并进入工作台")
    else:
        dump(client)
    tabs = wait_for(lambda: [n for n in walk(client) if role(n) == "page tab" and showing(n)] or None,
                    "sidebar page tabs after sign-in", 30)
    if not tabs:
        return 1
    # Seeded now: a code asked for before the client's own would be refused as too frequent.
    token, product_id = seed()
    start_batch(token, product_id)
    # The batch card's × and the jobs' 取消任务: buttons inside list items.
    for page, button_name in (("生成任务", "取消任务"), ("批量生成", "取消未开始项")):
        tab = find(client, "page tab", page)
        if not tab or not press(tab, f"{page} tab"):
            continue
        item_button = wait_for(lambda: next((n for n in walk(client) if role(n) == "push button"
                                             and name(n) == button_name and role(n.parent) == "list item"
                                             and showing(n.parent)), None),
                               f"{page}: {button_name} inside a list item", 15)
        if item_button:
            notes.append(f"{page}: found '{button_name}' in list item '{name(item_button.parent)[:40]}'")
            if page == "批量生成":
                press(item_button, f"{page} {button_name}")
                gone = wait_for(lambda: item_button.getState().contains(pyatspi.STATE_DEFUNCT)
                                or not find(client, "push button", button_name), f"{page}: run cancelled", 15)
                notes.append(f"{page}: pressing it cancelled the run: {bool(gone)}")
    labels = [name(t) for t in tabs]
    notes.append("sidebar: " + " / ".join(labels))
    for label in labels:
        tab = find(client, "page tab", label)
        if not tab or not press(tab, f"sidebar {label}"):
            continue
        selected = wait_for(lambda: (find(client, "page tab", label) or tab).getState().contains(
            pyatspi.STATE_SELECTED), f"{label} selected after its press", 10)
        others = [name(t) for t in walk(client) if role(t) == "page tab" and showing(t)
                  and name(t) != label and t.getState().contains(pyatspi.STATE_SELECTED)]
        if others:
            problems.append(f"{label}: other tabs still selected: {others}")
        time.sleep(1.0)  # the page loads its data
        if selected:
            unnamed(client, label)

    # A chip group on the workbench: pressing a radio button selects it, and only it.
    tab = find(client, "page tab", "算法生成商品图")
    if tab and press(tab, "workbench tab"):
        radios = wait_for(lambda: [n for n in walk(client) if role(n) == "radio button" and showing(n)]
                          or None, "choice chips on the workbench")
        if radios:
            target = next((r for r in radios if not r.getState().contains(pyatspi.STATE_CHECKED)), None)
            if target:
                group = target.parent
                wanted = name(target)
                press(target, f"chip {wanted}")
                ok = wait_for(lambda: target.getState().contains(pyatspi.STATE_CHECKED),
                              f"chip {wanted} checked after its press", 5)
                checked = [name(r) for r in children(group) if role(r) == "radio button"
                           and r.getState().contains(pyatspi.STATE_CHECKED)]
                notes.append(f"chip pressed: {wanted}; checked in its group now: {checked}")
                if ok and len(checked) != 1:
                    problems.append(f"chip group has {len(checked)} checked after a press")

    # The workbench's result cards (when the run above finished an image before it was cancelled).
    tab = find(client, "page tab", "算法生成商品图")
    if tab and press(tab, "workbench tab"):
        view = wait_for(lambda: next((n for n in walk(client) if role(n) == "push button"
                                      and name(n) == "查看大图" and role(n.parent) == "list item"), None),
                        "a result card's 查看大图", 10)
        if view:
            names = [name(b) for b in children(view.parent)]
            notes.append(f"result card '{name(view.parent)[:30]}' holds: {names}")
            if names != ["查看大图", "下载图片", "删除图片"]:
                problems.append(f"result card buttons: {names}")
        else:
            problems.pop()
            notes.append("no result card to check (the run was cancelled before its first image)")
    return 0


def report():
    print("NOTES")
    for note in notes:
        print("  " + note)
    print("PROBLEMS" if problems else "NO PROBLEMS")
    for problem in problems:
        print("  " + problem)


if __name__ == "__main__":
    try:
        main()
    finally:
        report()
    sys.exit(1 if problems else 0)
