-- wrk: every request is the page's get_setting call, with the token from ZELKOR_TOKEN.
wrk.method = "POST"
wrk.body = '{"key":"language"}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["X-Zelkor-Token"] = os.getenv("ZELKOR_TOKEN")
