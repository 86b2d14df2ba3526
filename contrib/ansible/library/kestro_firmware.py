#!/usr/bin/python3
"""Ansible module: brings the KESTRO cameras of a host to a firmware policy with kestroctl."""

import json
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule

DOCUMENTATION = r"""
module: kestro_firmware
short_description: Upgrade KESTRO USB cameras to a firmware policy
description:
  - Runs C(kestroctl apply POLICY --json --yes) on the host; in check mode C(--check), which
    changes no camera and reports what would change.
  - Changed when a camera's firmware or mode was changed (or, in check mode, would be).
  - Fails when a camera failed or was refused, and in check mode when one would be refused;
    C(msg) names every camera with its outcome and reason.
options:
  policy:
    description: The policy, as a path on the host or as the policy itself
      (C({"schema": 1, "products": {"Zorin": "newest", "ZorinAir": "2.2.0.0"}})).
    required: true
    type: raw
  kestroctl:
    description: The kestroctl program.
    type: path
    default: kestroctl
  restart_timeout:
    description: Seconds to wait for a camera's return after its upgrade.
    type: int
    default: 120
"""

RETURN = r"""
cameras:
  description: Each camera's own result as kestroctl reports it (serial, product, result, error ...).
  type: list
  returned: always
exit_code:
  description: kestroctl's exit code (0 ok, 1 failed, 3 refused, 4 release service, 5 camera not back, 6 in use).
  type: int
  returned: always
"""


def policy_file(module, policy):
    """The policy as a file path; a policy given inline goes into a temporary file."""
    if isinstance(policy, str):
        return policy, None
    if not isinstance(policy, dict):
        module.fail_json(msg="policy must be a path or a mapping")
    handle, path = tempfile.mkstemp(prefix="kestro-policy-", suffix=".json")
    with os.fdopen(handle, "w", encoding="utf-8") as out:
        json.dump(policy, out)
    return path, path


def camera_line(camera):
    """One camera as kestroctl's summary names it: serial, name, versions, outcome and why."""
    versions = camera.get("version_before", "")
    after = camera.get("version_after") or camera.get("target")
    if after and after != versions and camera.get("result") != "up-to-date":
        versions += " -> " + after
    why = (camera.get("error") or camera.get("refusal") or {}).get("message") or camera.get("note")
    outcome = camera.get("result", "")
    if camera.get("failed_at") is not None:
        outcome += " at %d %%" % camera["failed_at"]
    words = [camera.get("serial", "?"), camera.get("name", ""), versions, outcome]
    line = "  ".join(w for w in words if w)
    return line + (": " + why if why else "")


def summary(document):
    """Every camera with its outcome; the command's own error when no camera tells it."""
    cameras = document.get("cameras", [])
    lines = [camera_line(c) for c in cameras]
    error = document.get("error")
    if error and not any(c.get("exit_code") for c in cameras):
        lines.append("%s (%s)" % (error.get("message", "kestroctl failed"), error.get("code", "")))
    return "; ".join(lines) if lines else "no camera connected"


def main():
    module = AnsibleModule(
        argument_spec=dict(
            policy=dict(type="raw", required=True),
            kestroctl=dict(type="path", default="kestroctl"),
            restart_timeout=dict(type="int", default=120),
        ),
        supports_check_mode=True,
    )
    path, temporary = policy_file(module, module.params["policy"])
    command = [module.params["kestroctl"], "apply", path, "--json", "--yes",
               "--restart-timeout", str(module.params["restart_timeout"])]
    if module.check_mode:
        command.append("--check")
    try:
        code, out, err = module.run_command(command)
    finally:
        if temporary:
            os.unlink(temporary)

    try:
        document = json.loads(out)
    except ValueError:
        module.fail_json(msg="kestroctl gave no JSON (exit %d): %s" % (code, err.strip()), exit_code=code,
                         cameras=[], stderr=err)
    cameras = document.get("cameras", [])
    would_change = any(c.get("result") == "would-upgrade" for c in cameras)
    result = dict(
        changed=bool(document.get("changed")) or (module.check_mode and would_change),
        exit_code=code,
        cameras=cameras,
        stderr=err,
    )
    # In check mode a camera the run would refuse fails the host, as the run would (exit 3).
    if code != 0:
        module.fail_json(msg=summary(document), **result)
    module.exit_json(msg=summary(document), **result)


if __name__ == "__main__":
    main()
